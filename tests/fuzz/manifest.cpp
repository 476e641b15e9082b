// A manifest's bytes as the check reads them once they have arrived: parsed, each entry
// compared with an install folder of a few files, and the files that differ queued.
#include "updater/engine/manifest.h"
#include "platform/win32/kernel/files.h"
#include "tests/fuzz/fuzz_support.h"
#include "updater/engine/downloader.h"
#include "updater/engine/names.h"
#include "updater/engine/update_sink.h"

#include <cstring>
#include <filesystem>

namespace {

class NoSink : public UpdateSink {
public:
    void UpdateNotify(std::uint32_t, std::uint32_t, std::int32_t, const char*) override {}
};

// The dialog's part, in memory, over an install folder with a file of each kind the check
// meets: plain, in a folder, the lobby, and the download folder with a file in it.
class Host : public ManifestHost {
public:
    Host() : folder_((pvfuzz::ScratchDir() / "install").string() + "/") {
        pvtest::WriteFile(MakeFolders("a.txt"), "A");
        pvtest::WriteFile(MakeFolders("sub/b.txt"), "B");
        pvtest::WriteFile(MakeFolders("Quenloft.exe"), "lobby");
        pvtest::WriteFile(MakeFolders("Update/partial.tl"), "partial");
        std::filesystem::create_directories(folder_ + "empty");
        if (!engine_.Open(&sink_, "http://127.0.0.1:9/update1916/", (folder_ + "Update").c_str(),
                          folder_.c_str()))
            pvfuzz::Broken("the engine does not open");
    }
    const std::string& GetInstallFolder() const override { return folder_; }
    void AddTotalBytes(std::uint32_t size) override { total += size; }
    Downloader& GetEngine() override { return engine_; }
    void ShowDialog() override { shown = true; }
    int ShowMessage(const char*, const char*, MessageKind) override {
        ++boxes;
        return 1;
    }

    void Reset() {
        engine_.ClearTasks();
        total = 0;
        shown = false;
        boxes = 0;
    }

    std::uint32_t total = 0;
    bool shown = false;
    int boxes = 0;

private:
    std::string MakeFolders(const std::string& name) const {
        std::filesystem::create_directories(std::filesystem::path(folder_ + name).parent_path());
        return folder_ + name;
    }

    std::string folder_;
    NoSink sink_;
    Downloader engine_;
};

// The executable's name with ".INI" for its extension: the updater's own settings.
std::string OwnIniName() {
    const std::filesystem::path own = pv::ModulePath();
    return own.stem().string() + ".INI";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Host host;
    static const std::string own_ini = OwnIniName();
    host.Reset();
    ManifestEntry last;
    int result = -1;
    try {
        result = PlanManifest(pvfuzz::Bytes(data, size), host, nullptr, last);
    } catch (...) {
        // The check's one failure place takes whatever the plan throws.
    }
    const Downloader& engine = host.GetEngine();
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < engine.GetTaskCount(); ++i) {
        const DownloadTask& task = engine.GetTask(i);
        const std::string name = task.remote_name;
        pvfuzz::Require(std::strcmp(task.local_name, task.remote_name) == 0,
                        "a task keeps its manifest name", name);
        pvfuzz::Require(IsContainedName(name), "a queued name stays in the install folder", name);
        pvfuzz::Require(!NameIsOrLiesBelow(name, "Tressvane.Log") &&
                            !NameIsOrLiesBelow(name, "Update") && !NameIsOrLiesBelow(name, own_ini),
                        "a queued name is none of the updater's own files", name);
        pvfuzz::Require(task.size != 0, "a queued file has a size", name);
        total += static_cast<std::uint32_t>(task.size);
    }
    pvfuzz::Require(total == host.total, "the total is the queued files' sizes");
    pvfuzz::Require(host.shown == (engine.GetTaskCount() > 0), "the dialog shows once queued");
    pvfuzz::Require(result != 1 || engine.GetTaskCount() > 0, "1 means something was queued");
    pvfuzz::Require(host.boxes <= 1, "at most the one box of a zero size");
    return 0;
}

// A manifest's bytes as the check reads them once they have arrived: read into entries, and
// the entries planned against an install folder with a file of each kind the plan meets:
// plain, in a folder, the lobby, and the download folder with a file in it.
#include "platform/win32/kernel/files.h"
#include "tests/fuzz/fuzz_support.h"
#include "updater/engine/check/read_manifest.h"
#include "updater/engine/names.h"
#include "updater/engine/plan/plan.h"

#include <filesystem>
#include <stdexcept>

namespace {

InstallPlace MakeInstallFolder() {
    const std::string folder = (pvfuzz::ScratchDir() / "install").string() + "/";
    for (const auto& [name, content] : {std::pair{"a.txt", "A"},
                                        {"sub/b.txt", "B"},
                                        {"Quenloft.exe", "lobby"},
                                        {"Update/partial.tl", "partial"}}) {
        std::filesystem::create_directories(std::filesystem::path(folder + name).parent_path());
        pvtest::WriteFile(folder + name, content);
    }
    std::filesystem::create_directories(folder + "empty");
    return {folder, folder + "Update", "Pelluvar.INI"};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const InstallPlace place = MakeInstallFolder();
    ManifestContents contents;
    try {
        contents = ReadManifest(pvfuzz::Bytes(data, size));
    } catch (const std::runtime_error&) {
        // Not XML: the check fails before any entry.
        return 0;
    }
    pvfuzz::Require(contents.unreadable.has_value() == !contents.unreadable_why.empty(),
                    "an unreadable entry says why");
    const UpdatePlan plan = PlanUpdate(contents, place, nullptr);
    std::uint32_t total = 0;
    for (const ManifestEntry& file : plan.files) {
        const std::string& name = file.filename;
        pvfuzz::Require(IsContainedName(name), "a planned name stays in the install folder", name);
        pvfuzz::Require(!HasControl(name), "a planned name holds no control character", name);
        pvfuzz::Require(!NameIsOrLiesBelow(name, "Tressvane.Log") &&
                            !NameIsOrLiesBelow(name, "Update") &&
                            !NameIsOrLiesBelow(name, place.own_ini_name),
                        "a planned name is none of the updater's own files", name);
        pvfuzz::Require(file.filesize != 0, "a planned file has a size", name);
        pvfuzz::Require(name.size() <= 63 && file.md5.size() <= 63, "a planned file fits a task",
                        name);
        total += file.filesize;
    }
    pvfuzz::Require(total == plan.total_bytes, "the total is the planned files' sizes");
    pvfuzz::Require(plan.end != PlanEnd::Complete || !contents.unreadable,
                    "an unreadable entry never leaves the plan complete");
    pvfuzz::Require(plan.end == PlanEnd::Failed || plan.why.empty(), "only a failure says why");
    pvfuzz::Require(plan.files.size() <= contents.entries.size(),
                    "no more files than entries are planned");
    return 0;
}

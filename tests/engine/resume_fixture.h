#pragma once
// What the tests of a package that is continued share: a large package on the fixture's
// server, the files kept of it beside its temporary file, and a small disk to fill.
#include "tests/engine/engine_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_until.h"

// <chrono> itself holds a literal that the GBK execution character set cannot take: the clocks
// come from <thread>.
#include <thread>

namespace pvtest {

namespace fs = std::filesystem;

// A file system of its own, of a few megabytes, mounted over a folder for as long as it lives:
// a full disk that stops root too. Mounting needs root and a machine that allows it.
class SmallDisk {
public:
    SmallDisk(const fs::path& folder, const std::string& size) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ =
            RunProgram({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder.string()})
                .exit_code == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            RunProgram({"umount", folder_.string()});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

class ResumeTest : public EngineTest {
protected:
    static constexpr const char* kName = "big.pak";

    ResumeTest() : content(TestBytes(3 << 20, 1)) { digest = Publish(kName, content); }

    fs::path Temporary() const { return fs::path(temp) / "big.pak.dtm"; }
    fs::path KeptBytes() const { return fs::path(temp) / "big.pak.dtm.part"; }
    fs::path KeptId() const { return fs::path(temp) / "big.pak.dtm.part.id"; }
    std::uintmax_t PackageSize() const {
        return fs::file_size(server_root / "update1916/7Zip/big.pak.tl");
    }

    // One run of the worker over the one file; its last notification's code.
    std::int32_t Run(RecordingSink& sink, const std::function<void(UpdateEngine&)>& during = {}) {
        UpdateEngine engine;
        OpenEngine(engine, sink);
        UpdatePlan plan;
        ManifestEntry entry{kName, static_cast<std::uint32_t>(content.size()), "1", digest, {}};
        entry.content_addressed = by_content;
        plan.files = {entry};
        engine.Queue(plan);
        EXPECT_TRUE(RunToEnd(engine, sink, [&] {
            if (during)
                during(engine);
        }));
        return sink.All().back().code;
    }

    // A run that the program's exit cuts off once a megabyte of the package has arrived, with
    // more rules for the package before the one that stalls it.
    void RunCutOff(const std::string& rules = "") {
        server.SetRules("[" + rules + R"({"path": "*/big.pak.tl", "stall_after": 1048576}])");
        RecordingSink sink;
        Run(sink, [&](UpdateEngine& engine) {
            ASSERT_TRUE(WaitUntil([&] {
                return fs::exists(KeptBytes()) && fs::file_size(KeptBytes()) >= (1u << 20);
            }));
            engine.Shutdown();
        });
        server.SetRules("[]");
        ASSERT_TRUE(fs::exists(KeptId()));
        ASSERT_FALSE(fs::exists(install / kName));
    }

    // A header of each request for the package (by its name or its content), as the server's
    // log holds it: a JSON text, or null.
    std::vector<std::string> Sent(const std::string& field = "range") const {
        std::vector<std::string> values;
        const std::string key = "\"" + field + "\": ";
        for (const std::string& request : server.Requests())
            if (request.find("big.pak.tl") != std::string::npos ||
                request.find("/content/") != std::string::npos) {
                const std::size_t at = request.find(key) + key.size();
                const std::size_t end = request[at] == '"' ? request.find('"', at + 1) + 1
                                                           : request.find_first_of(",}", at);
                values.push_back(request.substr(at, end - at));
            }
        return values;
    }
    std::vector<std::string> Ranges() const { return Sent("range"); }

    // The log's lines that hold text.
    std::vector<std::string> LogHolding(const std::string& text) const {
        std::vector<std::string> lines;
        for (const std::string& line : Log())
            if (line.find(text) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    std::string content;
    std::string digest;
    bool by_content = false;
};

} // namespace pvtest

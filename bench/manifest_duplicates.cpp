/*
 * Times the manifest check on two manifests with the same number of entries, one naming each
 * generated file once and the other naming the first file every time, and prints the ratio. The
 * files go into a temporary folder and the manifests onto a test server; each timed check then
 * runs through an engine of its own. Rounds with the digest cache off come first. The cached
 * rounds depend on the wait and the untimed check just before them.
 */
#include "bench/manifest_duplicates.h"

#include "bench/check_support.h"
#include "platform/win32/kernel/files.h"
#include "tests/support/http_test_server.h"
#include "updater/engine/check/check.h"
#include "updater/engine/digest.h"
#include "updater/engine/update/update_engine.h"
#include "updater/engine/update_sink.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread> // also the clocks: <chrono> has text that code page 936 cannot hold
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A folder of the benchmark's own below the system's temporary folder (Wine's, under Wine),
// removed however the run ends.
class WorkFolder {
public:
    WorkFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("pelluvar-bench-duplicates-" + std::to_string(pv::CurrentProcessId()))) {
        // Process ids are reused, so a folder left under the same name is cleared before this run
        // fills it.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~WorkFolder() {
        // The overload taking an error code keeps a failed removal from throwing out of the
        // destructor, which would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

int CheckDuplicates(int entries, int rounds) {
    const WorkFolder work;
    const std::filesystem::path install = work.path() / "install";
    std::filesystem::create_directories(install / "data");
    pvtest::HttpTestServer server;

    // Small files that differ, so that a distinct entry's cost is the look and the read.
    constexpr std::size_t kFileSize = 1024;
    std::string block(kFileSize, '\0');
    // The generator's state carries on from file to file, which is what makes their contents
    // differ.
    std::uint64_t x = 88172645463325252ull;
    std::string distinct = "<?xml version=\"1.0\"?>\n<manifest><filelist>\n";
    std::string repeated = distinct;
    std::string first_entry;
    std::printf("manifest check of duplicates: writing %d files of %zu bytes\n", entries,
                kFileSize);
    for (int f = 0; f < entries; ++f) {
        for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // Shifting the bytes out lowest first gives the same file contents whatever the
            // machine's byte order.
            for (int b = 0; b < 8; ++b)
                block[i + b] = static_cast<char>(x >> (8 * b));
        }
        const std::string name = "data/file" + std::to_string(f) + ".bin";
        // The temporary stream closes at the end of this statement, so the file is written out
        // before any check reads it.
        std::ofstream(install / name, std::ios::binary).write(block.data(), block.size());
        const std::string entry = "<file filename=\"" + name + "\" filesize=\"" +
                                  std::to_string(kFileSize) + "\" fileversion=\"1\" md5=\"" +
                                  Md5TextOf(block) + "\"/>\n";
        if (f == 0)
            first_entry = entry;
        distinct += entry;
    }
    // With 3 entries, the distinct manifest lists file0, file1 and file2, and this one lists file0
    // three times.
    for (int f = 0; f < entries; ++f)
        repeated += first_entry;
    const auto written = Clock::now();
    server.Put("update1916/xml/Distinct.xml", distinct + "</filelist></manifest>\n");
    server.Put("update1916/xml/Repeated.xml", repeated + "</filelist></manifest>\n");

    NoSink sink;
    // Joining an empty name leaves a separator at the end of the folder's path.
    const std::string folder = (install / "").string();
    const std::string temp = (work.path() / "Update").string();
    auto check = [&](const char* name, bool cached) {
        Settings settings;
        settings.digest_cache = cached;
        UpdateEngine engine;
        engine.Open(&sink, server.Url("/update1916/").c_str(), temp.c_str(), folder.c_str(),
                    settings);
        // The clock starts after Open, so setting up the engine is not counted.
        const auto start = Clock::now();
        const UpdatePlan plan =
            CheckManifest(server.Url(std::string("/update1916/xml/") + name + ".xml"),
                          {engine.GetSession(), engine.GetSettings(), engine.Place(), {}});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Every listed file matches its entry, so a plan with anything to fetch means the time is
        // not that of an up-to-date check.
        if (plan.end != PlanEnd::Complete || !plan.files.empty()) {
            std::fprintf(stderr, "%s: the check found differences\n", name);
            std::exit(1);
        }
        return seconds;
    };
    // Alternating the two manifests spreads any drift in the machine's speed over both. Rounds
    // must be at least 1, since Median indexes into the list; 0.12 s against 0.10 s prints 1.20.
    // The target is only printed and does not affect the return value.
    auto pairs = [&](bool cached) {
        std::vector<double> same, own;
        for (int i = 0; i < rounds; ++i) {
            same.push_back(check("Repeated", cached));
            own.push_back(check("Distinct", cached));
        }
        const double a = Median(same), b = Median(own);
        std::printf("  %s: one current file listed %d times %.3f s, %d current files %.3f s, "
                    "ratio %.2f (target <= 1.2)\n",
                    cached ? "with remembered digests" : "reading every file", entries, a, entries,
                    b, a / b);
    };
    // One run of each first, for the page cache.
    check("Distinct", false);
    check("Repeated", false);
    pairs(false);
    // A digest serves once its file had settled for three seconds when its read began: one
    // check after that remembers them all.
    std::this_thread::sleep_until(written + std::chrono::seconds(4));
    // The distinct manifest names file0 too, so this one run also covers the repeated one.
    check("Distinct", true);
    pairs(true);
    return 0;
}

// The up-to-date check of a whole installation: CheckManifest over a 1 GiB, 200-file client
// that is already current, against `md5sum -c` of the same files: once reading every file
// (the digest cache turned off, the next files read ahead on a second thread), once with the
// digests remembered from the run before, and once more with a game module's check between
// any two. Warm page cache, median of three. With --duplicates, only the check of one file
// listed N times against N files (manifest_duplicates.h), which the Windows build runs too.
//
//   bench-manifest-check [--files N] [--size-mib M] [--dir DIR]
//   bench-manifest-check --duplicates N [--rounds R]
#include "bench/check_support.h"
#include "bench/manifest_duplicates.h"
#include "tests/support/test_server.h"
#include "updater/engine/check/check.h"
#include "updater/engine/check/read_manifest.h"
#include "updater/engine/digest.h"
#include "updater/engine/update/update_engine.h"
#include "updater/engine/update_sink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main(int argc, char** argv) {
    setenv("PELLUVAR_TESTS", PELLUVAR_TESTS_DIR, 0);
    int files = 200;
    long size_mib = 1024;
    std::string base;
    int duplicates = 0, rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--duplicates") == 0)
            duplicates = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--files") == 0)
            files = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--size-mib") == 0)
            size_mib = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0)
            base = argv[i + 1];
    }
    if (duplicates > 0)
        return CheckDuplicates(duplicates, rounds);
    std::unique_ptr<pvtest::TempDir> dir =
        base.empty() ? std::make_unique<pvtest::TempDir>()
                     : std::make_unique<pvtest::TempDir>(std::filesystem::path(base));
    const std::filesystem::path install = *dir / "install";
    const std::filesystem::path server_root = *dir / "server";
    std::filesystem::create_directories(install / "data");
    std::filesystem::create_directories(server_root / "update1916/xml");

    // The client: files of equal size that do not compress, and their manifest.
    const std::size_t file_size = static_cast<std::size_t>(size_mib) * 1048576 / files;
    std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest><filelist>\n";
    std::ofstream sums(*dir / "client.md5");
    std::vector<char> block(file_size);
    std::uint64_t x = 88172645463325252ull;
    std::printf("manifest check: writing %d files of %zu bytes\n", files, file_size);
    for (int f = 0; f < files; ++f) {
        for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(&block[i], &x, 8);
        }
        std::string name = "data/file" + std::to_string(f) + ".bin";
        std::ofstream(install / name, std::ios::binary).write(block.data(), block.size());
        Md5Context md5;
        md5.Update(block.data(), block.size());
        std::string digest = Md5Text(md5.Final());
        manifest += "<file filename=\"" + name + "\" filesize=\"" + std::to_string(file_size) +
                    "\" fileversion=\"1\" md5=\"" + digest + "\"/>\n";
        sums << digest << "  " << (install / name).string() << "\n";
    }
    manifest += "</filelist></manifest>\n";
    sums.close();
    pvtest::WriteFile(server_root / "update1916/xml/Quenloft.xml", manifest);
    // A game module's manifest over the same folder, which the lobby checks in turn with its own.
    std::filesystem::create_directories(install / "game");
    pvtest::WriteFile(install / "game/module.bin", "a game module");
    Md5Context module_md5;
    module_md5.Update("a game module", 13);
    const std::string module_digest = Md5Text(module_md5.Final());
    pvtest::WriteFile(server_root / "update1916/xml/Cards.xml",
                      "<?xml version=\"1.0\"?>\n<manifest><filelist><file "
                      "filename=\"game/module.bin\" filesize=\"13\" fileversion=\"1\" md5=\"" +
                          module_digest + "\"/></filelist></manifest>\n");
    const auto written = Clock::now();

    pvtest::TestServer server(server_root);
    const std::string url = server.Url("/update1916/xml/Quenloft.xml");
    const std::string folder = install.string() + "/";
    NoSink sink;

    Settings no_cache;
    no_cache.digest_cache = false;
    auto check = [&](bool cached, const std::string& of) {
        UpdateEngine engine;
        engine.Open(&sink, server.Url("/update1916/").c_str(), (*dir / "Update").c_str(),
                    folder.c_str(), cached ? Settings{} : no_cache);
        auto start = Clock::now();
        const UpdatePlan plan =
            CheckManifest(of, {engine.GetSession(), engine.GetSettings(), engine.Place(), {}});
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (plan.end != PlanEnd::Complete || !plan.files.empty()) {
            std::fprintf(stderr, "the check found differences\n");
            std::exit(1);
        }
        return seconds;
    };
    auto theirs = [&] {
        auto start = Clock::now();
        int rc = Run({"md5sum", "-c", "--quiet", (*dir / "client.md5").string()});
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (rc != 0) {
            std::fprintf(stderr, "md5sum -c failed\n");
            std::exit(1);
        }
        return seconds;
    };

    // Warm the page cache with one run of each; the digest cache's entries count once their
    // files are two seconds older than the cache, which the runs before the timed ones see to.
    theirs();
    check(false, url);
    std::vector<double> a, b, c;
    for (int i = 0; i < 3; ++i) {
        a.push_back(check(false, url));
        b.push_back(theirs());
    }
    // A digest serves once its file had settled for three seconds when its read began; the
    // files were written before the runs above, so one more check remembers them all.
    std::this_thread::sleep_until(written + std::chrono::seconds(4));
    check(true, url);
    for (int i = 0; i < 3; ++i)
        c.push_back(check(true, url));
    // The lobby's check with a game's check between any two of them.
    const std::string other = server.Url("/update1916/xml/Cards.xml");
    std::vector<double> d;
    for (int i = 0; i < 3; ++i) {
        check(true, other);
        d.push_back(check(true, url));
    }
    const double reading = Median(a), md5sum = Median(b), cached = Median(c);
    const double alternating = Median(d);
    std::printf("manifest check of %d files, %ld MiB: md5sum -c %.3f s\n", files, size_mib, md5sum);
    std::printf("  reading every file: CheckManifest %.3f s, ratio %.3f %s\n", reading,
                reading / md5sum,
                files >= 10000 ? "(no goal)"
                : files > 1    ? "(target <= 0.6)"
                               : "(target <= 1.05)");
    // Ten thousand small files are bound by looking at each, not by reading: their goal is
    // an absolute time.
    if (files >= 10000)
        std::printf("  with remembered digests: CheckManifest %.4f s (target < 0.1 s)\n", cached);
    else
        std::printf(
            "  with remembered digests: CheckManifest %.4f s, ratio %.4f (target <= 0.05)\n",
            cached, cached / md5sum);
    std::printf("  with remembered digests, after another manifest's check: CheckManifest %.4f s, "
                "%.2fx the check alone\n",
                alternating, alternating / cached);

    // A manifest that lists one small file over and over, against one that lists as many
    // files that are all missing, every digest read (the cache off).
    constexpr int kEntries = 40000;
    std::string repeated = "<?xml version=\"1.0\"?>\n<manifest><filelist>\n";
    std::string distinct = repeated;
    for (int i = 0; i < kEntries; ++i) {
        repeated += "<file filename=\"game/module.bin\" filesize=\"13\" fileversion=\"1\" "
                    "md5=\"" +
                    module_digest + "\"/>\n";
        distinct += "<file filename=\"missing/" + std::to_string(i) +
                    ".bin\" filesize=\"13\" fileversion=\"1\" md5=\"" + std::string(32, '0') +
                    "\"/>\n";
    }
    pvtest::WriteFile(server_root / "update1916/xml/Repeated.xml",
                      repeated + "</filelist></manifest>\n");
    pvtest::WriteFile(server_root / "update1916/xml/Distinct.xml",
                      distinct + "</filelist></manifest>\n");
    auto plan = [&](const char* name, std::size_t tasks) {
        UpdateEngine engine;
        engine.Open(&sink, server.Url("/update1916/").c_str(), (*dir / "Update").c_str(),
                    folder.c_str(), no_cache);
        auto start = Clock::now();
        const UpdatePlan planned =
            CheckManifest(server.Url(std::string("/update1916/xml/") + name + ".xml"),
                          {engine.GetSession(), engine.GetSettings(), engine.Place(), {}});
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (planned.files.size() != tasks) {
            std::fprintf(stderr, "%s: %zu files queued, not %zu\n", name, planned.files.size(),
                         tasks);
            std::exit(1);
        }
        return seconds;
    };
    std::vector<double> e, f;
    for (int i = 0; i < 3; ++i) {
        e.push_back(plan("Repeated", 0));
        f.push_back(plan("Distinct", kEntries));
    }
    std::printf("manifest check of %d entries: one current file listed each time %.3f s, as many "
                "missing files %.3f s, ratio %.2f (target <= 1)\n",
                kEntries, Median(e), Median(f), Median(e) / Median(f));
    return 0;
}

// publish of a 200-file, 300 MiB client against public tools, warm cache, median of three:
// - a first publish against single-threaded xz of the same files with the same settings
//   (preset 6, lc 3, lp 0, pb 2, the dictionary publish picks for each file), one after
//   another, and against a pipeline that runs one such xz and one md5sum per file, as many
//   at a time as there are cores;
// - a publish where nothing changed against `md5sum -c` over the client tree;
// - a publish after a folder was renamed, whose files need no compressing.
#include "bench/bench_support.h"
#include "format/coder.h"
#include "tools/publish/pack.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// The file's text in single quotes for sh.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = bench::MibArgument(argc, argv, 300);
    constexpr int kFiles = 200;
    bench::Scratch scratch;
    const auto client = scratch / "client";

    // A long tail of sizes, as in a real client: a few large archives, many small files.
    bench::Random random(3);
    std::vector<double> weights;
    double sum = 0;
    for (int i = 0; i < kFiles; ++i) {
        const double u = static_cast<double>(random.Next() % 1000000) / 1000000.0;
        weights.push_back(std::pow(u, 3.0) + 0.002);
        sum += weights.back();
    }
    std::vector<bench::fs::path> files;
    std::uint64_t total = 0;
    for (int i = 0; i < kFiles; ++i) {
        const auto folder = client / ("part" + std::to_string(i % 7));
        bench::fs::create_directories(folder);
        files.push_back(folder / ("file" + std::to_string(i) + ".dat"));
        const auto size =
            std::max<std::uint64_t>(1, static_cast<std::uint64_t>(weights[i] / sum * (mib << 20)));
        bench::MakeFile(files.back(), size, 100 + i, i % 10 < 7);
        total += size;
    }

    std::printf("bench-publish: %d files, %.1f MiB, %u cores, warm cache, median of three\n",
                kFiles, static_cast<double>(total) / (1 << 20),
                std::thread::hardware_concurrency());
    const auto publisher = (bench::BinFolder() / "pelluvar-publish").string();
    const auto server = scratch / "server";
    const bench::Timing t_publish = bench::Median3(
        [&] {
            bench::fs::remove_all(server);
            bench::Run({publisher, "publish", client.string(), server.string(), "--name", "Bench"});
        },
        false);

    const auto xz_out = scratch / "xz";
    bench::fs::create_directories(xz_out);
    const bench::Timing t_xz = bench::Median3(
        [&] {
            for (std::size_t i = 0; i < files.size(); ++i) {
                const auto settings = PackageEncoderSettings(bench::fs::file_size(files[i]));
                const std::string options =
                    "--lzma1=preset=" + std::to_string(settings.preset) +
                    ",lc=3,lp=0,pb=2,dict=" + std::to_string(settings.dictionary_size);
                bench::Run({"xz", "-c", "-T1", "--format=raw", options, files[i].string()},
                           (xz_out / (std::to_string(i) + ".tl")).string());
            }
        },
        false);

    // Measured now, before the renamed folder's copies join the packages.
    std::uint64_t ours_bytes = 0, xz_bytes = 0;
    for (const auto& e : bench::fs::recursive_directory_iterator(server / "update1916" / "7Zip")) {
        if (e.is_regular_file()) {
            ours_bytes += e.file_size();
        }
    }
    for (const auto& e : bench::fs::directory_iterator(xz_out)) {
        xz_bytes += e.file_size();
    }

    // One line per file, run by xargs as many at a time as there are cores.
    const auto pipeline_out = scratch / "pipeline";
    bench::fs::create_directories(pipeline_out);
    const auto commands = scratch / "commands";
    {
        std::ofstream out(commands);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto settings = PackageEncoderSettings(bench::fs::file_size(files[i]));
            out << "xz -c -T1 --format=raw --lzma1=preset=" << settings.preset
                << ",lc=3,lp=0,pb=2,dict=" << settings.dictionary_size << " "
                << Quoted(files[i].string()) << " > "
                << Quoted((pipeline_out / (std::to_string(i) + ".tl")).string()) << " && md5sum "
                << Quoted(files[i].string()) << "\n";
        }
    }
    const std::string cores = std::to_string(std::thread::hardware_concurrency());
    const bench::Timing t_pipeline = bench::Median3(
        [&] {
            bench::Run(
                {"sh", "-c",
                 "xargs -d '\\n' -P " + cores + " -n 1 sh -c < " + Quoted(commands.string())});
        },
        false);

    // The tree as the last first publish left it; publish again with nothing changed.
    const auto sums = scratch / "sums";
    {
        std::vector<std::string> md5sum = {"md5sum"};
        for (const auto& file : files) {
            md5sum.push_back(file.string());
        }
        bench::Run(md5sum, sums.string());
    }
    const std::vector<std::string> again = {publisher,       "publish", client.string(),
                                            server.string(), "--name",  "Bench"};
    const bench::Timing t_noop = bench::Median3([&] { bench::Run(again); });
    const bench::Timing t_check = bench::Median3([&] {
        bench::Run({"md5sum", "-c", "--quiet", sums.string()});
    });

    // A folder renamed: its files are the same, only their names changed.
    const auto report = scratch / "report";
    const double moved_start = bench::Seconds(CLOCK_MONOTONIC);
    bench::fs::rename(client / "part0", client / "part0-moved");
    bench::Run(again, report.string());
    const double moved = bench::Seconds(CLOCK_MONOTONIC) - moved_start;
    std::string moved_report;
    {
        std::ifstream in(report);
        std::getline(in, moved_report);
    }

    const double size = static_cast<double>(total) / (1 << 20);
    bench::Report("pelluvar-publish publish", t_publish, size);
    bench::Report("xz, one file after another", t_xz, size);
    std::printf("  packages: ours %.1f MiB, xz %.1f MiB\n",
                static_cast<double>(ours_bytes) / (1 << 20),
                static_cast<double>(xz_bytes) / (1 << 20));
    bench::Speedup("publish speed-up over single-threaded xz", t_publish, t_xz, 1.8);
    bench::Report("xz + md5sum per file, parallel", t_pipeline, size);
    bench::TimeRatio("first publish / parallel xz + md5sum", t_publish, t_pipeline, 1.0);
    bench::Report("pelluvar-publish publish, no change", t_noop, size);
    bench::Report("md5sum -c", t_check, size);
    bench::TimeRatio("no-op publish / md5sum -c", t_noop, t_check, 1.2);
    std::printf("  after renaming part0/: %.3f s elapsed; %s\n", moved, moved_report.c_str());
    return 0;
}

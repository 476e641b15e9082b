// publish of a 200-file, 300 MiB client against single-threaded xz of the same files with the
// same settings (preset 6, lc 3, lp 0, pb 2, the dictionary publish picks for each file), one
// after another. Warm cache, median of three.
#include "bench/bench_support.h"
#include "tools/publish/pack.h"

#include <cmath>
#include <cstdio>
#include <thread>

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
                const auto settings = publish::PackSettingsFor(bench::fs::file_size(files[i]));
                const std::string options =
                    "--lzma1=preset=" + std::to_string(settings.preset) +
                    ",lc=3,lp=0,pb=2,dict=" + std::to_string(settings.dictionary_size);
                bench::Run({"xz", "-c", "-T1", "--format=raw", options, files[i].string()},
                           (xz_out / (std::to_string(i) + ".tl")).string());
            }
        },
        false);

    std::uint64_t ours_bytes = 0, xz_bytes = 0;
    for (const auto& e : bench::fs::recursive_directory_iterator(server / "update1916" / "7Zip")) {
        if (e.is_regular_file()) {
            ours_bytes += e.file_size();
        }
    }
    for (const auto& e : bench::fs::directory_iterator(xz_out)) {
        xz_bytes += e.file_size();
    }
    const double size = static_cast<double>(total) / (1 << 20);
    bench::Report("pelluvar-publish publish", t_publish, size);
    bench::Report("xz, one file after another", t_xz, size);
    std::printf("  packages: ours %.1f MiB, xz %.1f MiB\n",
                static_cast<double>(ours_bytes) / (1 << 20),
                static_cast<double>(xz_bytes) / (1 << 20));
    bench::Speedup("publish speed-up over single-threaded xz", t_publish, t_xz, 1.8);
    return 0;
}

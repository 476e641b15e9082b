// DecodeToFile against xz's raw LZMA1 decoder on a 100 MiB compressible file, warm cache,
// median of three. Both read the package from a file and write the decoded file.
#include "bench/bench_support.h"
#include "platform/files.h"
#include "updater/engine/package.h"

#include <cstdio>

int main(int argc, char** argv) {
    const std::uint64_t mib = bench::MibArgument(argc, argv, 100);
    bench::Scratch scratch;
    const auto file = scratch / "client.dat";
    const auto package = scratch / "client.dat.tl";
    bench::MakeFile(file, mib << 20, 2, true);
    const std::string settings = "--lzma1=lc=3,lp=0,pb=2,dict=16MiB";
    bench::Run({"xz", "-c", "--format=raw", settings, file.string()}, package.string());

    std::printf("bench-decode: one %llu MiB file (package %.1f MiB), warm cache, median of "
                "three\n",
                static_cast<unsigned long long>(mib),
                static_cast<double>(bench::fs::file_size(package)) / (1 << 20));
    const std::string ours_out = pv::NarrowPath((scratch / "ours.dtm").string());
    const std::uint32_t size = static_cast<std::uint32_t>(mib << 20);
    const bench::Timing t_ours = bench::Median3([&] {
        std::vector<char> bytes(bench::fs::file_size(package));
        std::FILE* in = std::fopen(package.c_str(), "rb");
        const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), in);
        std::fclose(in);
        if (read != bytes.size()) {
            throw std::runtime_error("cannot read the package");
        }
        if (DecodeToFile(bytes.data(), bytes.size(), ours_out, size) != 0) {
            throw std::runtime_error("DecodeToFile failed");
        }
    });
    const auto xz_out = scratch / "xz.out";
    const bench::Timing t_xz = bench::Median3([&] {
        bench::Run({"xz", "-dc", "--format=raw", settings, package.string()}, xz_out.string());
    });
    if (bench::fs::file_size(scratch / "ours.dtm") != mib << 20) {
        std::printf("  the decoded file has the wrong size\n");
        return 1;
    }
    bench::Run({"cmp", "-s", (scratch / "ours.dtm").string(), xz_out.string()});

    const double sz = static_cast<double>(mib);
    bench::Report("DecodeToFile (read package, decode, write)", t_ours, sz);
    bench::Report("xz --format=raw -d", t_xz, sz);
    bench::TimeRatio("DecodeToFile / xz", t_ours, t_xz, 1.05);
    return 0;
}

// GetFileMd5 against md5sum and openssl md5 on a 1 GiB file, warm cache, median of three.
#include "updater/engine/digest.h"
#include "bench/bench_support.h"
#include "platform/win32/kernel/files.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Without --mib the file is 1 GiB: 1024 << 20 is 1073741824 bytes.
    const std::uint64_t mib = bench::MibArgument(argc, argv, 1024);
    bench::Scratch scratch;
    const auto file = scratch / "client.pak";
    bench::MakeFile(file, mib << 20, 1, false);
    const std::string narrow = pv::NarrowPath(file.string());

    std::printf("bench-digest: one %llu MiB file, warm cache, median of three\n",
                static_cast<unsigned long long>(mib));
    std::string ours;
    // Each run overwrites ours, so the digest compared below comes from the last timed run.
    const bench::Timing t_ours = bench::Median3([&] { ours = GetFileMd5(narrow); });
    const auto md5sum_out = scratch / "md5sum.txt";
    const bench::Timing t_md5sum = bench::Median3([&] {
        // The output file is truncated on each run, so it ends up holding one line, with the
        // digest first.
        bench::Run({"md5sum", file.string()}, md5sum_out.string());
    });
    const bench::Timing t_openssl = bench::Median3([&] {
        bench::Run({"openssl", "md5", file.string()});
    });

    std::FILE* in = std::fopen(md5sum_out.c_str(), "rb");
    // The 33rd byte stays zero, so theirs is a terminated string even after a short read.
    char theirs[33] = {};
    const bool read = in != nullptr && std::fread(theirs, 1, 32, in) == 32;
    if (in != nullptr) {
        std::fclose(in);
    }
    // Compared before any timing is printed, so a wrong or unread digest reports no speed. The
    // openssl output is discarded and takes no part.
    if (!read || ours != theirs) {
        std::printf("  digests differ: ours %s, md5sum %s\n", ours.c_str(), theirs);
        return 1;
    }
    const double size = static_cast<double>(mib);
    bench::Report("GetFileMd5", t_ours, size);
    bench::Report("md5sum", t_md5sum, size);
    bench::Report("openssl md5", t_openssl, size);
    // Judged on elapsed time: 2.1 s against 2.0 s gives 1.05 and still meets the target. A miss
    // does not change the exit code.
    bench::TimeRatio("GetFileMd5 / md5sum", t_ours, t_md5sum, 1.05);
    bench::TimeRatio("GetFileMd5 / openssl md5", t_ours, t_openssl, 1.05);
    return 0;
}

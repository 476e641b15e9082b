// Decoding packages: `pelluvar-publish unpack`, which decodes exactly as the updater does,
// against xz's raw LZMA1 decoder, on the kinds of files a client holds: incompressible bytes,
// text, executables and libraries (the machine's own shared libraries), and a long run of one
// byte. Both are separate processes that read the package from a file and write the decoded
// file; warm cache, median of three, with each side's peak memory.
#include "bench/bench_support.h"

#include <cstdio>

namespace {

void MakeRun(const bench::fs::path& path, std::uint64_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const std::vector<char> block(1 << 20, 'x');
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        std::fwrite(block.data(), 1, n, out);
        left -= n;
    }
    std::fclose(out);
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = bench::MibArgument(argc, argv, 64);
    const std::uint64_t size = mib << 20;
    bench::Scratch scratch;
    const std::string settings = "--lzma1=lc=3,lp=0,pb=2,dict=16MiB";
    const std::string publish = (bench::BinFolder() / "pelluvar-publish").string();
    struct Input {
        const char* name;
        std::function<void(const bench::fs::path&)> make;
    } inputs[] = {
        {"incompressible", [&](const auto& p) { bench::MakeFile(p, size, 7, false); }},
        {"text", [&](const auto& p) { bench::MakeFile(p, size, 2, true); }},
        {"libraries", [&](const auto& p) { bench::MakeLibraries(p, size); }},
        {"one byte repeated", [&](const auto& p) { MakeRun(p, size); }},
    };
    std::printf("bench-decode: %llu MiB of each kind, warm cache, median of three; peak memory "
                "target: the 16 MiB dictionary + 8 MiB\n",
                static_cast<unsigned long long>(mib));
    for (const Input& input : inputs) {
        const auto file = scratch / "client.dat";
        const auto package = scratch / "client.dat.tl";
        input.make(file);
        bench::Run({"xz", "-c", "--format=raw", settings, file.string()}, package.string());
        const auto ours_out = scratch / "ours.dtm";
        const auto xz_out = scratch / "xz.out";
        long ours_peak = 0, xz_peak = 0;
        const bench::Timing t_ours = bench::Median3([&] {
            ours_peak = bench::Run(
                {publish, "unpack", package.string(), std::to_string(size), ours_out.string()});
        });
        const bench::Timing t_xz = bench::Median3([&] {
            xz_peak = bench::Run({"xz", "-dc", "--format=raw", settings, package.string()},
                                 xz_out.string());
        });
        bench::Run({"cmp", "-s", ours_out.string(), file.string()});
        std::printf(" %s (package %.1f MiB):\n", input.name,
                    static_cast<double>(bench::fs::file_size(package)) / (1 << 20));
        bench::Report("pelluvar-publish unpack", t_ours, static_cast<double>(mib));
        bench::Report("xz --format=raw -d", t_xz, static_cast<double>(mib));
        bench::TimeRatio("unpack / xz", t_ours, t_xz, 1.05);
        std::printf("  %-40s %8.1f MiB, xz %.1f MiB (target <= 24 MiB: %s)\n", "peak memory",
                    static_cast<double>(ours_peak) / 1024, static_cast<double>(xz_peak) / 1024,
                    ours_peak <= 24 * 1024 ? "met" : "NOT met");
    }
    return 0;
}

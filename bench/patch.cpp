// Patches against whole packages, on the files they are for: an executable of 32 MiB (the
// machine's own shared libraries) with 1% of its bytes changed in small edits scattered over
// it, and a 40 MiB data file with one 4 KiB block replaced. For each: the patch's size against
// the whole package's, and the time of making the file from the patch (the installed version
// read, the patch decoded into the window it gives, the file written) against decoding the
// whole package the same way and against xz's raw LZMA1 decoder; and the peak memory of
// applying it, in a process of its own. Warm cache, median of three.
#include "bench/bench_support.h"
#include "format/coder.h"
#include "format/package_stream.h"
#include "tools/publish/pack.h"
#include "updater/engine/whole_file.h"

#include <cstdio>

namespace {

std::string Read(const bench::fs::path& path) {
    std::string bytes;
    if (!ReadWholeFile(path.string(), bytes))
        throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

void Write(const bench::fs::path& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0)
        throw std::runtime_error("cannot write " + path.string());
}

// Changes a hundredth of the bytes, in runs of 4 to 16 random bytes at random places.
std::string Edited(std::string bytes, std::uint64_t seed) {
    bench::Random random(seed);
    for (std::size_t changed = 0; changed < bytes.size() / 100;) {
        const std::size_t n = 4 + random.Next() % 13;
        const std::size_t at = random.Next() % (bytes.size() - n);
        for (std::size_t i = 0; i < n; ++i)
            bytes[at + i] = static_cast<char>(random.Next());
        changed += n;
    }
    return bytes;
}

// The file made as the updater makes it: the stream's bytes in blocks as they arrive, from the
// installed version's window when there is one.
void Make(const std::string& stream, const bench::fs::path& out, std::uint32_t size,
          const bench::fs::path* installed) {
    std::string old;
    std::unique_ptr<StreamStart> start;
    if (installed) {
        old = Read(*installed);
        start = std::make_unique<StreamStart>(
            StreamStart{PatchProperties(old.size(), size),
                        {reinterpret_cast<const std::uint8_t*>(old.data()), old.size()}});
    }
    PackageStream decoding(out.string(), size, /*flush=*/false, start.get());
    std::string().swap(old);
    for (std::size_t at = 0; at < stream.size(); at += 8192)
        decoding.Write(stream.data() + at, std::min<std::size_t>(8192, stream.size() - at));
    if (decoding.Finish(/*pad=*/true) != DecodeResult::Written)
        throw std::runtime_error("cannot write " + out.string());
}

} // namespace

int main(int argc, char** argv) {
    // A process of its own that applies a patch once, for its peak memory.
    if (argc == 6 && std::string(argv[1]) == "--apply") {
        const bench::fs::path installed = argv[3];
        Make(Read(argv[2]), argv[4], static_cast<std::uint32_t>(std::stoul(argv[5])), &installed);
        // This process's own high-water mark: the one the system keeps for its parent's wait
        // also holds the pages of the parent it was spawned from.
        const std::string status = Read("/proc/self/status");
        const std::size_t at = status.find("VmHWM:");
        std::printf("%s\n", status.substr(at + 6, status.find('\n', at) - at - 6).c_str());
        return 0;
    }
    bench::Scratch scratch;
    struct Input {
        const char* what;
        std::function<std::string()> old;
        std::function<std::string(const std::string&)> changed;
        double target; // the patch's size against the package's, at most
        std::uint64_t target_bytes;
    } const inputs[] = {
        {"32 MiB executable, 1% changed in small edits",
         [&] {
             bench::MakeLibraries(scratch / "old", 32u << 20);
             return Read(scratch / "old");
         },
         [](const std::string& old) { return Edited(old, 7); }, 0.05, 0},
        {"40 MiB data file, one 4 KiB block replaced",
         [&] {
             bench::MakeFile(scratch / "old", 40u << 20, 11, /*compressible=*/true);
             return Read(scratch / "old");
         },
         [](const std::string& old) {
             std::string changed = old;
             bench::Random random(13);
             for (std::size_t i = 0; i < 4096; ++i)
                 changed[(20u << 20) + i] = static_cast<char>(random.Next());
             return changed;
         },
         0, 64u << 10},
    };
    std::printf("patches against whole packages:\n");
    for (const Input& input : inputs) {
        const std::string old = input.old();
        const std::string changed = input.changed(old);
        Write(scratch / "old", old);
        Write(scratch / "new", changed);
        const auto size = static_cast<std::uint32_t>(changed.size());
        const std::uint64_t package_size =
            publish::PackFile(scratch / "new", scratch / "package").package_size;
        const std::uint64_t patch_size =
            publish::MakePatch({reinterpret_cast<const std::uint8_t*>(old.data()), old.size()},
                               scratch / "new", scratch / "patch", package_size);
        const std::string package = Read(scratch / "package");
        const std::string patch = Read(scratch / "patch");
        const bench::fs::path installed = scratch / "old";
        const bench::Timing applied =
            bench::Median3([&] { Make(patch, scratch / "out", size, &installed); });
        if (Read(scratch / "out") != changed)
            throw std::runtime_error("the patch did not make the file");
        const bench::Timing whole =
            bench::Median3([&] { Make(package, scratch / "out", size, nullptr); });
        const bench::Timing xz = bench::Median3([&] {
            bench::Run({"xz", "--format=raw", "--lzma1=lc=3,lp=0,pb=2,dict=16MiB", "-dc",
                        (scratch / "package").string()},
                       (scratch / "out").string());
        });
        bench::Run({(bench::BinFolder() / "bench-patch").string(), "--apply",
                    (scratch / "patch").string(), installed.string(), (scratch / "out").string(),
                    std::to_string(size)},
                   (scratch / "peak").string());
        const double peak = std::stod(Read(scratch / "peak")) / 1024;
        const double ratio = static_cast<double>(patch_size) / static_cast<double>(package_size);
        std::printf("%s: package %llu bytes, patch %llu bytes, %.2f%% of it", input.what,
                    static_cast<unsigned long long>(package_size),
                    static_cast<unsigned long long>(patch_size), ratio * 100);
        if (input.target > 0)
            std::printf(" (target <= %.0f%%)\n", input.target * 100);
        else
            std::printf(" (target < %llu KiB)\n",
                        static_cast<unsigned long long>(input.target_bytes >> 10));
        bench::Report("applying the patch", applied, static_cast<double>(size) / (1 << 20));
        bench::Report("decoding the whole package", whole, static_cast<double>(size) / (1 << 20));
        bench::Report("xz decoding the whole package", xz, static_cast<double>(size) / (1 << 20));
        std::printf("  applying over decoding the whole package: %.3f elapsed, %.3f cpu (target "
                    "<= 1.1); over xz: %.3f elapsed\n",
                    applied.wall / whole.wall, applied.cpu / whole.cpu, applied.wall / xz.wall);
        std::printf("  peak memory applying it: %.1f MiB\n", peak);
    }
}

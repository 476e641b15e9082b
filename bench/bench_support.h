#pragma once
// What the benchmarks share: a scratch folder, sample data, running public tools, and the
// timing rule (warm cache, median of three runs).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

class Scratch {
public:
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelluvar-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path operator/(const fs::path& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A cheap deterministic generator: the benchmarks must not spend their time making data.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

private:
    std::uint64_t state_;
};

// Writes size bytes: random ones (already compressed data, images) or text-like ones that
// compress about three to one, like program files and scripts.
inline void MakeFile(const fs::path& path, std::uint64_t size, std::uint64_t seed,
                     bool compressible) {
    static const char* const kWords[] = {"table",  "card", "lobby", "player", "score", "round",
                                         "dealer", "seat", "trump", "hand",   "bid",   "pass",
                                         "\n",     "\t",   "0x",    "=",      "{",     "}"};
    Random random(seed);
    std::string chunk;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    std::uint64_t left = size;
    while (left > 0) {
        chunk.clear();
        while (chunk.size() < (1 << 20)) {
            const std::uint64_t r = random.Next();
            if (compressible) {
                chunk += kWords[r % std::size(kWords)];
                chunk += std::to_string((r >> 8) % 4096);
                chunk += ' ';
            } else {
                chunk.append(reinterpret_cast<const char*>(&r), sizeof r);
            }
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        std::fwrite(chunk.data(), 1, n, out);
        left -= n;
    }
    std::fclose(out);
}

// The machine's shared libraries one after another, cut at size: real machine code and data.
inline void MakeLibraries(const fs::path& path, std::uint64_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::uint64_t left = size;
    std::vector<char> block(1 << 20);
    for (const auto& entry : fs::directory_iterator("/usr/lib/x86_64-linux-gnu")) {
        if (left == 0)
            break;
        if (entry.is_symlink() || !entry.is_regular_file() ||
            entry.path().filename().string().find(".so") == std::string::npos)
            continue;
        std::FILE* in = std::fopen(entry.path().c_str(), "rb");
        if (in == nullptr)
            continue;
        while (left > 0) {
            const std::size_t n = std::fread(block.data(), 1, block.size(), in);
            if (n == 0)
                break;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
            std::fwrite(block.data(), 1, take, out);
            left -= take;
        }
        std::fclose(in);
    }
    std::fclose(out);
    if (left != 0)
        throw std::runtime_error("not enough shared libraries for the input");
}

// Runs a program found in PATH, its standard output to out_path; throws unless it exits 0.
// Returns the program's peak resident memory in KiB.
inline long Run(const std::vector<std::string>& argv, const std::string& out_path = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(argv[0] + " failed");
    }
    return usage.ru_maxrss;
}

// Seconds on a clock that only moves forward. (Not <chrono>: its full header holds a "µs"
// that the build's code page 936 literals cannot represent.)
inline double Seconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor time of this process and of every child it has waited for.
inline double CpuSeconds() {
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    auto tv = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return Seconds(CLOCK_PROCESS_CPUTIME_ID) + tv(children.ru_utime) + tv(children.ru_stime);
}

struct Timing {
    double wall; // elapsed seconds
    double cpu;  // processor seconds, all threads and children together
};

// The medians of three timed runs, after one untimed run that warms the cache (unless the
// caller has just written the data, which leaves it warm already). On a shared machine the
// processor time is the steadier figure; elapsed time is what a user waits.
inline Timing Median3(const std::function<void()>& work, bool warm_up = true) {
    if (warm_up) {
        work();
    }
    std::vector<double> walls, cpus;
    for (int i = 0; i < 3; ++i) {
        const double wall = Seconds(CLOCK_MONOTONIC);
        const double cpu = CpuSeconds();
        work();
        walls.push_back(Seconds(CLOCK_MONOTONIC) - wall);
        cpus.push_back(CpuSeconds() - cpu);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[1], cpus[1]};
}

// The folder of the running benchmark, where the project's other programs are built too.
inline fs::path BinFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

inline void Report(const char* what, const Timing& t, double mib) {
    std::printf("  %-40s %8.3f s elapsed %8.1f MiB/s  %8.3f s cpu\n", what, t.wall, mib / t.wall,
                t.cpu);
}

// Our time over theirs, elapsed and processor; at most target is the goal.
inline void TimeRatio(const char* what, const Timing& ours, const Timing& theirs, double target) {
    const double wall = ours.wall / theirs.wall;
    const double cpu = ours.cpu / theirs.cpu;
    std::printf("  %-40s %8.3f elapsed, %6.3f cpu  (target <= %.2f: %s)\n", what, wall, cpu, target,
                wall <= target ? "met" : "NOT met");
}

// Their elapsed time over ours; at least target is the goal.
inline void Speedup(const char* what, const Timing& ours, const Timing& theirs, double target) {
    const double speedup = theirs.wall / ours.wall;
    std::printf("  %-40s %8.3f  (target >= %.2f: %s)\n", what, speedup, target,
                speedup >= target ? "met" : "NOT met");
}

// Sizes from the command line: "--mib N" scales a benchmark down for a quick look.
inline std::uint64_t MibArgument(int argc, char** argv, std::uint64_t standard) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--mib") {
            return std::strtoull(argv[i + 1], nullptr, 10);
        }
    }
    return standard;
}

} // namespace bench

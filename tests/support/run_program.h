#pragma once
// Runs a program to its end and keeps what it printed: for tests that compare our results
// with public tools (md5sum, xz, python3) and that drive our own command-line programs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pvtest {

struct ProgramResult {
    int exit_code = -1; // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

namespace detail {

inline std::string CaptureFile() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelluvar-out-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    ::close(fd);
    return pattern;
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    std::remove(path.c_str());
    return text;
}

} // namespace detail

// argv[0] is looked up in PATH. Standard input comes from in_path (or /dev/null); with
// out_path, standard output goes to that file instead of being kept.
inline ProgramResult RunProgram(const std::vector<std::string>& argv,
                                const std::string& in_path = "/dev/null",
                                const std::string& out_path = "") {
    const std::string out_file = out_path.empty() ? detail::CaptureFile() : out_path;
    const std::string err_file = detail::CaptureFile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramResult result;
    if (spawned != 0) {
        std::remove(err_file.c_str());
        if (out_path.empty()) {
            std::remove(out_file.c_str());
        }
        throw std::runtime_error("cannot start " + argv[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (out_path.empty()) {
        result.out = detail::Slurp(out_file);
    }
    result.err = detail::Slurp(err_file);
    return result;
}

} // namespace pvtest

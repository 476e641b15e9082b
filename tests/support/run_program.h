#pragma once
// Runs a program to its end and keeps what it printed: for tests that compare our results
// with public tools (md5sum, xz, python3) and that drive our own command-line programs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <signal.h>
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

// A program started with its output kept in files, for tests that act while it runs.
// argv[0] is looked up in PATH. Standard input comes from in_path; with out_path, standard
// output goes to that file instead of being kept; with directory, the program starts there.
// The descriptors in inherited stay open in the program under their own numbers, even those
// opened close-on-exec (which keeps them from every other program the test starts).
class StartedProgram {
public:
    explicit StartedProgram(const std::vector<std::string>& argv,
                            const std::string& in_path = "/dev/null",
                            const std::string& out_path = "", const std::string& directory = "",
                            const std::vector<int>& inherited = {})
        : out_file_(out_path.empty() ? detail::CaptureFile() : out_path),
          err_file_(detail::CaptureFile()), keep_out_(out_path.empty()) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd : inherited) {
            posix_spawn_file_actions_adddup2(&actions, fd, fd); // clears close-on-exec
        }
        if (!directory.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        }
        posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_file_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_file_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        const int spawned = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            Discard();
            throw std::runtime_error("cannot start " + argv[0]);
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    ~StartedProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Reap();
        }
        Discard();
    }

    pid_t pid() const { return pid_; }

    // Waits for the program's end; what it wrote to standard error, and to standard output
    // when no file was given for it.
    ProgramResult Finish() {
        ProgramResult result;
        const int status = Reap();
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (keep_out_) {
            result.out = detail::Slurp(out_file_);
        }
        result.err = detail::Slurp(err_file_);
        return result;
    }

    // As Finish, but a program still running after `seconds` (waiting on a box that nobody
    // answers, say) is killed, and its result says so, so that a test fails with its story
    // instead of waiting until the test runner's own limit.
    ProgramResult Finish(int seconds) {
        int status = 0;
        bool ended = false;
        for (int waited_ms = 0; pid_ > 0 && waited_ms <= seconds * 1000; waited_ms += 10) {
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno != EINTR)) {
                ended = r == pid_;
                pid_ = -1;
                break;
            }
            ::usleep(10 * 1000);
        }
        const bool killed = pid_ > 0;
        if (killed) {
            ::kill(pid_, SIGKILL);
            Reap();
        }
        ProgramResult result;
        result.exit_code = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (keep_out_) {
            result.out = detail::Slurp(out_file_);
        }
        result.err = detail::Slurp(err_file_);
        if (killed) {
            result.err =
                "still running after " + std::to_string(seconds) + " s: killed\n" + result.err;
        }
        return result;
    }

private:
    int Reap() {
        int status = 0;
        while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }
    void Discard() {
        std::remove(err_file_.c_str());
        if (keep_out_) {
            std::remove(out_file_.c_str());
        }
    }

    std::string out_file_;
    std::string err_file_;
    bool keep_out_;
    pid_t pid_ = -1;
};

// Runs the program to its end (see StartedProgram).
inline ProgramResult RunProgram(const std::vector<std::string>& argv,
                                const std::string& in_path = "/dev/null",
                                const std::string& out_path = "",
                                const std::string& directory = "") {
    return StartedProgram(argv, in_path, out_path, directory).Finish();
}

} // namespace pvtest

#pragma once
// What tests of every folder share: bytes that do not compress, a temporary folder that cleans
// up after itself, whole-file reads and writes, and child processes with pipes to talk to them.
#include "tests/support/u8.h"
#include "tests/support/wait_until.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pvtest {

// Bytes that do not compress, different for every seed.
inline std::string TestBytes(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    std::uint32_t x = 2463534242u + seed;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelluvar-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    explicit TempDir(const std::filesystem::path& under) {
        std::string pattern = (under / "pelluvar-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed under " + under.string());
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Sets an environment variable (or removes it, for a null value) for as long as it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A file in the build's bin folder (the programs and test helpers).
inline std::filesystem::path BinPath(const std::string& name) {
    const char* bin = std::getenv("PELLUVAR_BIN");
    if (bin == nullptr)
        throw std::runtime_error("PELLUVAR_BIN is not set");
    return std::filesystem::path(bin) / name;
}

// A child process whose standard input and output are pipes to the test. Closing its input
// is the usual way to tell a helper to finish.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int r = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_child_ = in[1];
        from_child_ = out[0];
        if (r != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + argv[0]);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        CloseInput();
        if (pid_ > 0)
            Wait();
        if (from_child_ >= 0)
            ::close(from_child_);
    }

    // One line of the child's output without its end; empty at the end of its output.
    std::string ReadLine() {
        std::string line;
        char c;
        while (::read(from_child_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // Like ReadLine, but gives up when the child stays silent for `seconds`: false then, with
    // what came so far in line.
    bool ReadLineWithin(std::string& line, int seconds) {
        line.clear();
        for (;;) {
            pollfd p{from_child_, POLLIN, 0};
            if (::poll(&p, 1, seconds * 1000) <= 0)
                return false;
            char c;
            if (::read(from_child_, &c, 1) != 1)
                return true;
            if (c == '\n')
                return true;
            line += c;
        }
    }
    // Writes text to the child's standard input; false when the child no longer reads (the
    // test process ignores SIGPIPE from then on, so that is a result, not the end of it).
    bool Write(const std::string& text) {
        ::signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (to_child_ >= 0 && done < text.size()) {
            ssize_t n = ::write(to_child_, text.data() + done, text.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return done == text.size();
    }
    void CloseInput() {
        if (to_child_ >= 0)
            ::close(to_child_);
        to_child_ = -1;
    }
    void Kill() {
        if (pid_ > 0)
            ::kill(pid_, SIGKILL);
    }
    // The exit status as waitpid gives it.
    int Wait() {
        int status = -1;
        while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
};

// The stand-in lobby, which ends only when asked to close for an update: killed when the test
// ends, however it ends.
struct StandInLobby {
    Child child{{BinPath("stand-in-lobby").string()}};
    ~StandInLobby() { child.Kill(); }
};

// Stops a child of this process as Ctrl-Z or a debugger would, until Resume or the end of its
// scope. Its sockets still take connections into their backlog meanwhile, and nothing
// answers them.
class StoppedChild {
public:
    explicit StoppedChild(pid_t pid) : pid_(pid) {
        ::kill(pid_, SIGSTOP);
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(pid_, &status, WUNTRACED)) < 0 && errno == EINTR) {
        }
        stopped_ = r == pid_ && WIFSTOPPED(status);
    }
    StoppedChild(const StoppedChild&) = delete;
    StoppedChild& operator=(const StoppedChild&) = delete;
    ~StoppedChild() { Resume(); }

    // Whether the child had stopped once the constructor returned.
    bool stopped() const { return stopped_; }
    void Resume() {
        if (pid_ > 0)
            ::kill(pid_, SIGCONT);
        pid_ = -1;
    }

private:
    pid_t pid_;
    bool stopped_ = false;
};

// Runs call on a thread of its own and waits up to `seconds` for it to return. For one that
// has not returned by then, unblock frees what it waits on (resumes a stopped child, say), so
// that the thread can be joined and the test fail instead of hanging.
template <typename Call, typename Unblock>
bool ReturnsWithin(int seconds, Call call, Unblock unblock) {
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread thread([&] {
        call();
        returned.set_value();
    });
    const bool in_time = done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    if (!in_time)
        unblock();
    thread.join();
    return in_time;
}

} // namespace pvtest

#pragma once
// A log file that is a pipe, for the end-to-end tests that hold the updater inside its run.
#include <gtest/gtest.h>

#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pvtest {

namespace fs = std::filesystem;

// The log is a pipe the test reads, and fills: the worker, writing its first line of the
// installation pass, then waits inside that pass for as long as the test wants.
class LogPipe {
public:
    explicit LogPipe(const fs::path& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        // Open before the updater, which then opens its end without waiting.
        read_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (read_ < 0)
            throw std::runtime_error("cannot open the log pipe");
    }
    ~LogPipe() { ::close(read_); }

    // Everything written so far.
    void Drain() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(read_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Fills the pipe to the last byte, so that the next line written waits for the reader.
    void Fill() {
        const int write = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(write, 0);
        const std::string block(4096, '#');
        while (::write(write, block.data(), block.size()) > 0)
            filler_ += block.size();
        while (::write(write, "#", 1) > 0)
            ++filler_;
        ::close(write);
    }
    // Reads to the end (the updater has closed its end), leaving out the filler.
    std::string ReadToEnd() {
        ::fcntl(read_, F_SETFL, ::fcntl(read_, F_GETFL) & ~O_NONBLOCK);
        const std::size_t before = text_.size();
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(read_, buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            text_.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(text_.substr(before, filler_), std::string(filler_, '#'));
        text_.erase(before, filler_);
        return text_;
    }

private:
    fs::path path_;
    int read_ = -1;
    std::size_t filler_ = 0;
    std::string text_;
};

} // namespace pvtest

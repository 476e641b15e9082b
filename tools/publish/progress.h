#pragma once
// How far a publish has come, for whoever watches it: on a terminal, one line drawn again in
// place; anywhere else (a CI log, a file) a plain line every interval, so that a long run
// shows it is alive without filling the log with redrawn lines.
#include <cstdint>
#include <functional>
#include <string>

namespace publish {

enum class ProgressStyle { kNone, kTerminal, kLines };

// Milliseconds on a clock that only moves forward.
using ProgressClock = std::function<std::int64_t()>;

// The system's monotonic clock, in milliseconds.
std::int64_t MonotonicMilliseconds();

struct ProgressSettings {
    ProgressStyle style = ProgressStyle::kNone;
    std::int64_t interval_ms = 5000; // between two lines of kLines
    ProgressClock now = MonotonicMilliseconds;
    // Where the text goes; standard error when empty.
    std::function<void(const std::string&)> write;
};

// Used from one thread: the one that waits for the workers.
class Progress {
public:
    Progress(ProgressSettings settings, std::size_t files, std::uint64_t bytes);

    // Often, with the counts so far: draws on a terminal at once, writes a line when one is due.
    void Update(std::size_t files_done, std::uint64_t bytes_done);
    // After the last update, before the summary: clears the terminal's line.
    void Finish();

private:
    std::string Text(std::size_t files_done, std::uint64_t bytes_done) const;
    void Write(const std::string& text) const;

    ProgressSettings settings_;
    std::size_t files_;
    std::uint64_t bytes_;
    std::int64_t next_line_ = 0;
};

} // namespace publish

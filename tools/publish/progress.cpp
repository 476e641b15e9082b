/*
 * Turns counts of finished files and bytes into one status text and shows it as the style asks:
 * redrawn in place, as a line when one is due, or not at all. The constructor sets when the first
 * line is due, and each line written moves that time on.
 */
#include "tools/publish/progress.h"

#include <cstdio>
#include <time.h>

namespace publish {

std::int64_t MonotonicMilliseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    // Widened before multiplying, so a narrow time_t cannot overflow; 12 s and 345,678,901 ns give
    // 12345.
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

Progress::Progress(ProgressSettings settings, std::size_t files, std::uint64_t bytes)
    : settings_(std::move(settings)), files_(files), bytes_(bytes) {
    // The first line waits a full interval, so a run that ends sooner writes none.
    if (settings_.style == ProgressStyle::kLines) {
        next_line_ = settings_.now() + settings_.interval_ms;
    }
}

void Progress::Update(std::size_t files_done, std::uint64_t bytes_done) {
    switch (settings_.style) {
    case ProgressStyle::kNone:
        return;
    case ProgressStyle::kTerminal:
        // Without a newline the cursor stays on this line, and the next update draws over it.
        Write("\r" + Text(files_done, bytes_done) + " ");
        return;
    case ProgressStyle::kLines: {
        const std::int64_t now = settings_.now();
        if (now < next_line_) {
            return;
        }
        Write(Text(files_done, bytes_done) + "\n");
        // Counted from now, not from when the line was due: a late update brings no burst of lines.
        next_line_ = now + settings_.interval_ms;
        return;
    }
    }
}

void Progress::Finish() {
    if (settings_.style == ProgressStyle::kTerminal) {
        // The second return leaves the cursor at the left edge for whatever is printed next.
        Write("\r" + std::string(60, ' ') + "\r");
    }
}

std::string Progress::Text(std::size_t files_done, std::uint64_t bytes_done) const {
    // No bytes counts as complete and avoids dividing by zero. Division rounds down, so 999 of
    // 1000 shows 99.
    const unsigned percent = bytes_ == 0 ? 100 : static_cast<unsigned>(bytes_done * 100 / bytes_);
    char text[96];
    std::snprintf(text, sizeof text, "packing: %zu/%zu files, %u%% of %.1f MiB", files_done, files_,
                  percent, static_cast<double>(bytes_) / (1 << 20));
    return text;
}

void Progress::Write(const std::string& text) const {
    if (settings_.write) {
        settings_.write(text);
        return;
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace publish

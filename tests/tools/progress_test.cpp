// How far a publish has come (tools/publish/progress.cpp).
#include "tests/tools/publish_fixture.h"
#include "tools/publish/progress.h"

namespace {

using namespace publish_test;

// The clock is the captured now, so the test decides when an interval has passed. The totals are
// 10 files and 10 << 20 bytes, so 2 << 20 bytes done reads as 20% of 10.0 MiB.
TEST(Progress, WritesALineEveryIntervalWhereNoTerminalShowsIt) {
    std::int64_t now = 1000;
    std::string written;
    publish::ProgressSettings settings;
    settings.style = publish::ProgressStyle::kLines;
    settings.interval_ms = 5000;
    settings.now = [&] { return now; };
    settings.write = [&](const std::string& text) { written += text; };
    publish::Progress progress(settings, 10, 10 << 20);
    struct Step {
        std::int64_t at;
        std::size_t files;
        std::uint64_t bytes;
        const char* line; // written at this step, or empty
    };
    const Step steps[] = {
        {1000, 0, 0, ""},
        {5999, 1, 1 << 20, ""},
        {6000, 2, 2 << 20, "packing: 2/10 files, 20% of 10.0 MiB\n"},
        {6001, 3, 3 << 20, ""},
        {10999, 4, 4 << 20, ""},
        {11000, 4, 5 << 20, "packing: 4/10 files, 50% of 10.0 MiB\n"},
        // Late, as when a large file held every worker: one line, and the next counted on.
        {40000, 9, 9 << 20, "packing: 9/10 files, 90% of 10.0 MiB\n"},
        {40001, 10, 10 << 20, ""},
        {44999, 10, 10 << 20, ""},
    };
    // The time is set before Update and the text cleared, so each comparison sees one step's
    // output. The line at 40000 puts the next one at 45000, which is why 44999 stays silent.
    for (const auto& step : steps) {
        now = step.at;
        written.clear();
        progress.Update(step.files, step.bytes);
        EXPECT_EQ(written, step.line) << "at " << step.at;
    }
    written.clear();
    progress.Finish();
    EXPECT_EQ(written, "");
}

TEST(Progress, RedrawsOneLineOnATerminalAndClearsIt) {
    std::string written;
    publish::ProgressSettings settings;
    settings.style = publish::ProgressStyle::kTerminal;
    // The clock stands still, so the first drawing cannot depend on an interval having passed.
    settings.now = [] { return std::int64_t{0}; };
    settings.write = [&](const std::string& text) { written += text; };
    publish::Progress progress(settings, 2, 1 << 20);
    progress.Update(1, 1 << 19);
    EXPECT_EQ(written, "\rpacking: 1/2 files, 50% of 1.0 MiB ");
    progress.Finish();
    // Clearing means overwriting: a carriage return, 60 spaces over the old text, and another
    // return to column one.
    EXPECT_TRUE(written.ends_with("\r" + std::string(60, ' ') + "\r")) << written;
}

} // namespace

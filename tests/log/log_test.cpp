/*
 * Checks the update log byte for byte, both through a log object in the test's own process and
 * through a small helper program run from a temporary folder. The clock makes each log different,
 * so a test takes the time before and after logging, and Normalise swaps the stamps for markers
 * once it has checked them against those two times. What remains is compared with the expected
 * opening lines followed by the test's own lines. Further tests cover places where no log can be
 * opened, pipes with and without a reader, and two threads sharing one log.
 */
#include "platform/base/text.h"
#include "tests/support/test_support.h"
#include "updater/log/update_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A range that runs past the end of s gives false, so a true result also proves that at + n lies
// within the string. Normalise relies on this: compare throws for a position beyond the end.
bool Digits(const std::string& s, std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i)
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

std::string Now(const char* format) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, format, &local);
    return buffer;
}

// The log's bytes with what depends on the clock replaced by markers: "<T>" for each line's
// time stamp, "<S>" for the start time, "<B>" for the build date and time. Each replaced
// stamp must have the stamp's form and lie within [from, to].
std::string Normalise(const std::string& log, const std::string& from, const std::string& to) {
    std::string out;
    std::size_t i = 0;
    while (i < log.size()) {
        // The checks run left to right, each proving the text long enough for the next. A line
        // holding only the number 1000 passes the four-digit test and then fails for want of a
        // "-".
        bool line_start = i == 0 || log[i - 1] == '\n';
        // "%-4d-%02d-%02d %02d:%02d:%02d "
        if (line_start && Digits(log, i, 4) && log.compare(i + 4, 1, "-") == 0 &&
            Digits(log, i + 5, 2) && log.compare(i + 7, 1, "-") == 0 && Digits(log, i + 8, 2) &&
            log.compare(i + 10, 1, " ") == 0 && Digits(log, i + 11, 2) &&
            log.compare(i + 13, 1, ":") == 0 && Digits(log, i + 14, 2) &&
            log.compare(i + 16, 1, ":") == 0 && Digits(log, i + 17, 2) &&
            log.compare(i + 19, 1, " ") == 0) {
            std::string stamp = log.substr(i, 19);
            // Fixed-width fields, zero-padded and largest unit first, make string order the same
            // as time order: "2015-04-27 09:00:00" sorts before "2015-04-27 14:43:40".
            EXPECT_GE(stamp, from);
            EXPECT_LE(stamp, to);
            out += "<T>";
            // Nineteen characters of stamp and the blank that ends it. The blank after "<T>" in
            // the expected texts is therefore a second one in the log.
            i += 20;
            continue;
        }
        static const std::string start = "程序执行时间---";
        if (log.compare(i, start.size(), start) == 0) {
            std::string stamp = log.substr(i + start.size(), 19);
            // The start time is written with "-" throughout, so it is rebuilt in the line stamp's
            // form before comparing: "2015-04-27-14-43-40" becomes "2015-04-27 14:43:40".
            std::string as_line = stamp.substr(0, 10) + " " + stamp.substr(11, 2) + ":" +
                                  stamp.substr(14, 2) + ":" + stamp.substr(17, 2);
            EXPECT_TRUE(Digits(stamp, 0, 4) && stamp[4] == '-' && stamp[7] == '-' &&
                        stamp[10] == '-' && stamp[13] == '-' && stamp[16] == '-')
                << stamp;
            EXPECT_GE(as_line, from);
            EXPECT_LE(as_line, to);
            out += start + "<S>";
            i += start.size() + 19;
            continue;
        }
        static const std::string build = "编译日期---";
        if (log.compare(i, build.size(), build) == 0) {
            // "Apr 27 2015---14:43:40": the compiler's date and time forms.
            std::string stamp = log.substr(i + build.size(), 22);
            // A day below ten is padded with a blank, not a zero, hence the choice at position 4.
            // Only the form is checked, since the build came before the run and lies outside
            // [from, to].
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(stamp[0])) &&
                        std::islower(static_cast<unsigned char>(stamp[1])) && stamp[3] == ' ' &&
                        (stamp[4] == ' ' || Digits(stamp, 4, 1)) && Digits(stamp, 5, 1) &&
                        stamp[6] == ' ' && Digits(stamp, 7, 4) && stamp.substr(11, 3) == "---" &&
                        Digits(stamp, 14, 2) && stamp[16] == ':' && Digits(stamp, 17, 2) &&
                        stamp[19] == ':' && Digits(stamp, 20, 2))
                << stamp;
            out += build + "<B>";
            // 22 is 11 for the date, 3 for the dashes and 8 for the time.
            i += build.size() + 22;
            continue;
        }
        out += log[i++];
    }
    return out;
}

// The three lines a log begins with each time it is opened, already in Normalise's marked form.
std::string Header(const std::string& title) {
    return "<T> [NOTIC]  《 " + title + " 》更新中……\r\n" + "<T> [NOTIC]  编译日期---<B>\r\n" +
           "<T> [NOTIC]  程序执行时间---<S>---\r\n";
}

// Must keep the shape of a line's stamp, because Normalise compares the two as plain strings.
const char* const kStampForm = "%Y-%m-%d %H:%M:%S";

} // namespace

TEST(Log, LinesAreWrittenByteForByte) {
    pvtest::TempDir dir;
    // The log takes its path in code page 936, yet the file is looked for under its UTF-8 name, so
    // this also tests the conversion.
    const std::string path = pv::Utf8ToGbk((dir / u8"日志").string());
    const std::string from = Now(kStampForm);
    {
        UpdateLog log;
        log.Write(LogNotice, "before the log is open");
        EXPECT_FALSE(fs::exists(dir / u8"日志"));
        ASSERT_TRUE(log.OpenAt("休闲棋牌平台", path));
        log.Write(LogNotice, "6000Quenloft");
        // The percent signs must come out untouched: the text is not used as a format.
        log.Write(LogNotice, "http://h/update1916/7Zip//a%20b%s%d%%.tl");
        log.Write(LogNotice, "");
        // Each LF gains a CR even where one stands already, so "two\r\n" becomes "two\r\r\n". The
        // final LF is kept as well as the entry's own line end, which leaves an empty line.
        log.Write(LogNotice, "one\ntwo\r\nthree\n");
        log.Write(LogNotice, "游戏更新失败,请先执行大厅");
        // Levels outside the range take the nearest name: -1 is written as TRACE like 0, and 6 and
        // 100 as CRTCL like 5.
        for (int level : {-1, 0, 1, 2, 3, 4, 5, 6, 100})
            log.Write(level, "level");
        log.Close();
        log.Write(LogNotice, "after the log is closed");
    }
    const std::string to = Now(kStampForm);
    const std::string expected = Header("休闲棋牌平台") +
                                 "<T> [NOTIC]  6000Quenloft\r\n"
                                 "<T> [NOTIC]  http://h/update1916/7Zip//a%20b%s%d%%.tl\r\n"
                                 "<T> [NOTIC]  \r\n"
                                 "<T> [NOTIC]  one\r\ntwo\r\r\nthree\r\n\r\n"
                                 "<T> [NOTIC]  游戏更新失败,请先执行大厅\r\n"
                                 "<T> [TRACE]  level\r\n"
                                 "<T> [TRACE]  level\r\n"
                                 "<T> [DEBUG]  level\r\n"
                                 "<T> [NORML]  level\r\n"
                                 "<T> [NOTIC]  level\r\n"
                                 "<T> [ERROR]  level\r\n"
                                 "<T> [CRTCL]  level\r\n"
                                 "<T> [CRTCL]  level\r\n"
                                 "<T> [CRTCL]  level\r\n";
    EXPECT_EQ(Normalise(pvtest::ReadFile(dir / u8"日志"), from, to), expected);
}

TEST(Log, NoTitleOrNoFileMeansNoLog) {
    pvtest::TempDir dir;
    fs::create_directory(dir / "Tressvane.Log");
    struct Case {
        const char* what;
        const char* title;
        fs::path path;
    };
    const Case cases[] = {
        {"no title", nullptr, dir / "x.Log"},
        {"a folder where the file would be", "t", dir / "Tressvane.Log"},
        {"a missing folder", "t", dir / "none" / "x.Log"},
    };
    for (const Case& c : cases) {
        UpdateLog log;
        EXPECT_FALSE(log.OpenAt(c.title, c.path.string())) << c.what;
        // Writing after a failed open must neither crash nor create the file.
        log.Write(LogNotice, "nothing");
        EXPECT_FALSE(fs::is_regular_file(c.path)) << c.what;
    }
    EXPECT_TRUE(fs::is_empty(dir / "Tressvane.Log"));
}

TEST(Log, BesideTheExecutableAndAppendedByEachRun) {
    pvtest::TempDir dir;
    fs::create_directory(dir / u8"游戏");
    fs::path exe = dir / u8"游戏" / "Pelluvar.exe";
    // The helper gives only a title, so the log's place follows from where the executable lies;
    // each test folder needs its own copy.
    fs::copy_file(pvtest::BinPath("pv-log-helper"), exe);
    const std::string from = Now(kStampForm);
    for (const char* text : {"6000Quenloft", "6001Quenloft"}) {
        pvtest::Child run({exe.string(), "欢乐棋牌", text});
        EXPECT_EQ(run.ReadLine(), "open 1");
        EXPECT_EQ(run.Wait(), 0);
    }
    const std::string to = Now(kStampForm);
    // The second run must append, with its own opening lines, and leave the first run's lines in
    // place.
    EXPECT_EQ(Normalise(pvtest::ReadFile(dir / u8"游戏" / "Tressvane.Log"), from, to),
              Header("欢乐棋牌") + "<T> [NOTIC]  6000Quenloft\r\n" + Header("欢乐棋牌") +
                  "<T> [NOTIC]  6001Quenloft\r\n");

    // A folder where the file would be: the run goes on without a log.
    fs::create_directories(dir / "ro" / "Tressvane.Log");
    fs::copy_file(exe, dir / "ro" / "Pelluvar.exe");
    pvtest::Child run({(dir / "ro" / "Pelluvar.exe").string(), "t", "text"});
    EXPECT_EQ(run.ReadLine(), "open 0");
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_TRUE(fs::is_empty(dir / "ro" / "Tressvane.Log"));
}

TEST(Log, APipeNobodyReadsOrADeviceIsNoLogAndNeverWaitedFor) {
    struct Case {
        const char* what;
        // A failing ASSERT inside one of these functions leaves only that function, not the test.
        void (*make)(const fs::path& log);
    };
    const Case cases[] = {
        {"a pipe nobody reads",
         [](const fs::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
        {"a device", [](const fs::path& log) { fs::create_symlink("/dev/null", log); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pvtest::TempDir dir;
        const fs::path exe = dir / "Pelluvar.exe";
        fs::copy_file(pvtest::BinPath("pv-log-helper"), exe);
        c.make(dir / "Tressvane.Log");
        pvtest::Child run({exe.string(), "t", "text"});
        std::string line;
        // A run that waits for a reader of its log never answers: it is killed.
        const bool answered = run.ReadLineWithin(line, 30);
        // Without the kill, the Wait below would hang on a run stuck opening the pipe.
        if (!answered)
            run.Kill();
        EXPECT_TRUE(answered) << "the run waited for its log";
        EXPECT_EQ(line, "open 0");
        EXPECT_EQ(run.Wait(), 0);
    }
}

TEST(Log, APipeThatSomethingReadsGetsTheLines) {
    pvtest::TempDir dir;
    const fs::path exe = dir / "Pelluvar.exe";
    fs::copy_file(pvtest::BinPath("pv-log-helper"), exe);
    const fs::path log = dir / "Tressvane.Log";
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    // Opened before the run, which then finds a reader.
    const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string from = Now(kStampForm);
    pvtest::Child run({exe.string(), "t", "text"});
    std::string line;
    EXPECT_TRUE(run.ReadLineWithin(line, 30));
    EXPECT_EQ(line, "open 1");
    EXPECT_EQ(run.Wait(), 0);
    const std::string to = Now(kStampForm);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // The run has ended, so its end of the pipe is closed and read returns 0 after the last byte.
    // The few lines wait in the pipe's buffer until then.
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_EQ(Normalise(text, from, to), Header("t") + "<T> [NOTIC]  text\r\n");
}

TEST(Log, TwoThreadsNeverMixWithinALine) {
    pvtest::TempDir dir;
    const std::string from = Now(kStampForm);
    UpdateLog log;
    ASSERT_TRUE(log.OpenAt("t", (dir / "Tressvane.Log").string()));
    constexpr int kLines = 2000;
    auto writer = [&log](char mark) {
        // The line break inside each entry gives a second place where the other thread's text
        // could slip in.
        for (int i = 0; i < kLines; ++i)
            log.Write(LogNotice, (std::string(300, mark) + "\n" + std::to_string(i)).c_str());
    };
    std::thread ui(writer, 'U');
    std::thread worker(writer, 'W');
    ui.join();
    worker.join();
    log.Close();
    const std::string to = Now(kStampForm);

    std::string body = Normalise(pvtest::ReadFile(dir / "Tressvane.Log"), from, to);
    ASSERT_EQ(body.compare(0, Header("t").size(), Header("t")), 0);
    body.erase(0, Header("t").size());
    int next[2] = {0, 0};
    std::size_t pos = 0;
    while (pos < body.size()) {
        // One entry: "<T> [NOTIC]  " + 300 marks + CR LF + number + CR LF.
        const std::string prefix = "<T> [NOTIC]  ";
        ASSERT_EQ(body.compare(pos, prefix.size(), prefix), 0) << "at " << pos;
        pos += prefix.size();
        char mark = body[pos];
        ASSERT_TRUE(mark == 'U' || mark == 'W');
        // Index 0 counts U's entries and index 1 W's. The threads may alternate in any way, but
        // each one's numbers must rise by one without gaps.
        int& expected = next[mark == 'W'];
        std::string entry = std::string(300, mark) + "\r\n" + std::to_string(expected) + "\r\n";
        // Has to stop the test, since after a mismatch pos no longer stands at the start of an
        // entry.
        ASSERT_EQ(body.compare(pos, entry.size(), entry), 0) << "mixed at " << pos;
        pos += entry.size();
        ++expected;
    }
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

#include "updater/app/command_line.h"
#include "updater/engine/update_sink.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

TEST(UpdateCommand, SplitIntoUpdateIdAndManifestName) {
    struct Case {
        std::string line;
        std::int32_t id;
        std::string name;
    };
    // The expected name is the line with each occurrence of the id's decimal text removed, not
    // just the first. "06000Abc" reads as 6000 and keeps its leading 0; the quoted line reads as
    // 0, so its three zeros go and the 6 stays. An id out of range is clamped, so 2147483648
    // becomes 2147483647, which is not found in the line, and the name is the whole line.
    const Case cases[] = {
        {"6000Quenloft", 6000, "Quenloft"},
        {"6001Quenloft", 6001, "Quenloft"},
        {"2001", 2001, ""},
        {"6000Quen6000loft", 6000, "Quenloft"},
        {"6000x6000", 6000, "x"},
        {"6000600", 6000600, ""},
        {"06000Abc", 6000, "0Abc"},
        {"-5abc", -5, "abc"},
        {"+5abc", 5, "+abc"},
        {"abc", 0, "abc"},
        {"65536abc", 65536, "abc"},
        {"\"6000Quenloft\"", 0, "\"6Quenloft\""},
        {"", 0, ""},
        {" \t6000Quenloft", 6000, " \tQuenloft"},
        {"6000大厅", 6000, "大厅"},
        // A lead byte takes the next byte with it, even a digit: no match starts inside.
        {"6000\x81"
         "6000x",
         6000,
         "\x81"
         "6000x"},
        {"2147483647x", INT_MAX, "x"},
        {"-2147483648x", INT_MIN, "x"},
        {"2147483648x", INT_MAX, "2147483648x"},
        {"99999999999999999999999Q", INT_MAX, "99999999999999999999999Q"},
        {"-99999999999999999999999Q", INT_MIN, "-99999999999999999999999Q"},
    };
    for (const Case& c : cases) {
        UpdateCommand command = SplitUpdateCommand(c.line);
        EXPECT_EQ(command.update_id, c.id) << c.line;
        EXPECT_EQ(command.manifest_name, c.name) << c.line;
    }
}

TEST(UpdateCommand, AtoiAsTheWindowsRuntimeReadsIt) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // A sign counts only directly before a digit, and the two-byte A1 A1 is not skipped as white
    // space. 4294967296 is 2 to the 32nd: wrapping would give 0, clamping gives INT_MAX.
    const Case cases[] = {
        {"42", 42},
        {" \t\n\v\f\r42", 42},
        {"00000000000000000000042x", 42},
        {"-0", 0},
        {"- 5", 0},
        {"--5", 0},
        {"+-5", 0},
        {"0x10", 0},
        {"\xA1\xA1"
         "5",
         0},
        {"4294967296", INT_MAX},
        {"-4294967296", INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowsAtoi(c.text), c.value) << c.text;
    for (std::int32_t v : {0, 7, -7, 6000, INT_MAX, INT_MIN})
        EXPECT_EQ(WindowsAtoi(DecimalText(v).c_str()), v);
    // The magnitude 2147483648 does not fit in a positive 32-bit integer, so negating the value
    // before printing it would overflow.
    EXPECT_EQ(DecimalText(INT_MIN), "-2147483648");
}

namespace {

// The engine holds a receiver only as an UpdateSink.
class Recorder : public UpdateSink {
public:
    void UpdateNotify(std::uint32_t a, std::uint32_t b, std::int32_t code,
                      const char* text) override {
        // A null text is replaced first, since a std::string cannot be made from a null pointer.
        // The text is copied, so it need not outlive the call.
        last = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(code) + " " +
               (text ? text : "(null)");
    }
    std::string last;
};

} // namespace

TEST(UpdateSink, CodesKeepTheirValues) {
    Recorder recorder;
    UpdateSink& sink = recorder;
    sink.UpdateNotify(100, 2000, NotifyProgress, "Quenloft.exe");
    EXPECT_EQ(recorder.last, "100 2000 4 Quenloft.exe");
    sink.UpdateNotify(0, 0, NotifyFailed, nullptr);
    EXPECT_EQ(recorder.last, "0 0 32 (null)");
    // Matched by position with the numbers below, where 2 is absent and failure stands apart at
    // 32.
    const std::int32_t codes[] = {NotifyFileStart,    NotifyFileSize,      NotifyProgress,
                                  NotifyFileDone,     NotifyDownloadsDone, NotifyCancelled,
                                  NotifyInstallStart, NotifyInstallDone,   NotifyFailed};
    EXPECT_EQ(std::vector<std::int32_t>(std::begin(codes), std::end(codes)),
              (std::vector<std::int32_t>{1, 3, 4, 5, 6, 7, 8, 9, 32}));
}

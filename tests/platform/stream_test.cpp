// The calls on a stream that both targets give alike, built into the Windows platform test too.
#include "platform/win32/kernel/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A file of this test's own in the system's temporary folder (Wine's, under Wine), gone after.
class TestFile {
public:
    explicit TestFile(const char* name)
        : path_(std::filesystem::temp_directory_path() /
                (std::string(name) + "-" + std::to_string(pv::CurrentProcessId()))) {}
    ~TestFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::string Narrow() const { return path_.string(); }
    std::string Contents() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::filesystem::path path_;
};

// What a resumed package keeps: cut back to the byte an answer continues from, then appended to.
TEST(Streams, AStreamCutToItsFirstBytesAppendsAfterThem) {
    const TestFile file("pv-stream-kept.part");
    std::FILE* out = pv::OpenStream(file.Narrow().c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("0123456789", out);
    std::fclose(out);
    std::FILE* more = pv::OpenStream(file.Narrow().c_str(), "a");
    ASSERT_NE(more, nullptr);
    std::fputs("xyz", more);
    EXPECT_TRUE(pv::TruncateStream(more, 4)); // what it held buffered goes first
    std::fputs("ab", more);
    std::fclose(more);
    EXPECT_EQ(file.Contents(), "0123ab");
}

} // namespace

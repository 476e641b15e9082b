// The workers of a publish (tools/publish/job_pool.cpp).
#include "tests/tools/publish_fixture.h"

namespace {

using namespace publish_test;
using JobPoolTest = PublishTest;

TEST_F(JobPoolTest, GivesTheSameTreeWhateverTheNumberOfJobs) {
    const fs::path one = dir / "one";
    const fs::path three = dir / "three";
    // Twice, the second time with a changed file, which gets a patch.
    for (int publish = 0; publish < 2; ++publish) {
        if (publish == 1) {
            std::string lobby = Bytes(300000, 1);
            lobby[1000] = '!';
            Put("Quenloft.exe", lobby);
        }
        ASSERT_EQ(Publisher({"publish", client.string(), one.string(), "--name", "Q", "--version",
                             "v", "--jobs", "1"})
                      .exit_code,
                  0);
        ASSERT_EQ(Publisher({"publish", client.string(), three.string(), "--name", "Q", "--version",
                             "v", "--jobs=3"})
                      .exit_code,
                  0);
    }
    // The publisher's own record names inodes and times, which differ from tree to tree.
    std::map<std::string, std::string> a, b;
    for (const auto& e : fs::recursive_directory_iterator(one)) {
        if (e.is_regular_file() && e.path().filename() != ".publish.record") {
            a[e.path().lexically_relative(one).string()] = pvtest::ReadFile(e.path());
        }
    }
    for (const auto& e : fs::recursive_directory_iterator(three)) {
        if (e.is_regular_file() && e.path().filename() != ".publish.record") {
            b[e.path().lexically_relative(three).string()] = pvtest::ReadFile(e.path());
        }
    }
    EXPECT_TRUE(fs::exists(one / "update1916" / ".publish.record"));
    // Five packages and six at their addresses by content, six kept versions, a patch, the
    // manifest and the one it replaced, the lock.
    EXPECT_EQ(a.size(), 21u);
    EXPECT_TRUE(a == b);
}

} // namespace

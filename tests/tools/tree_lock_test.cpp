// One publisher at a time per tree (tools/publish/tree_lock.cpp).
#include "tests/tools/publish_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace publish_test;
using TreeLockTest = PublishTest;

// The first publish makes the tree and its lock file. The test then holds the lock itself, so the
// second run meets a busy tree without depending on timing, and the third shows that the tree is
// usable once the lock is released.
TEST_F(TreeLockTest, AnotherPublishAtWorkHasItsOwnExitCode) {
    ASSERT_EQ(Publisher({"publish", client.string(), server.string(), "--name", "Q"}).exit_code, 0);
    const std::string xml = pvtest::ReadFile(Tree() / "xml" / "Q.xml");
    // Held here as a publish at work holds it.
    const int lock = ::open((Tree() / ".publish.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // Changes the client, so that a run which ignored the lock would write another manifest and
    // the comparison below would show it.
    Put("tiny.txt", "y");
    const auto busy = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
    ::close(lock);
    EXPECT_EQ(busy.exit_code, 6) << busy.err;
    EXPECT_NE(busy.err.find("another pelluvar-publish is writing " + Tree().string()),
              std::string::npos)
        << busy.err;
    EXPECT_EQ(pvtest::ReadFile(Tree() / "xml" / "Q.xml"), xml);
    const auto after = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
    EXPECT_EQ(after.exit_code, 0) << after.err;
}

} // namespace

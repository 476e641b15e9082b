// One job's package (tools/publish/pack_job.cpp).
#include "tests/tools/publish_fixture.h"

namespace {

using namespace publish_test;
using PackJobTest = PublishTest;

TEST_F(PackJobTest, AReplacedPackageThatNoLongerMatchesIsMadeAgain) {
    ASSERT_EQ(Publisher({"publish", client.string(), server.string(), "--name", "Q"}).exit_code, 0);
    // Only the package changes, not the client's file, so a publish that compared the client alone
    // would call all five unchanged. Forty bytes is more than the 22 a package has at least, so
    // length alone does not give it away.
    pvtest::WriteFile(Package("Quenloft.exe"), std::string(40, '\0'));
    const auto run = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(1 packed, 4 unchanged)"), std::string::npos) << run.out;
    // 300000 is the size of the client's file, which unpack must be told.
    const auto unpacked =
        Publisher({"unpack", Package("Quenloft.exe").string(), "300000", (dir / "out").string()});
    EXPECT_TRUE(pvtest::ReadFile(dir / "out") == pvtest::ReadFile(client / "Quenloft.exe"));
}

} // namespace

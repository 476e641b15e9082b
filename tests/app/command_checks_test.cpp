// The single-instance guard the dialog takes first: what it finds for a command line, and the
// line it logs.
#include "tests/support/test_support.h"
#include "updater/app/command_checks.h"
#include "updater/log/update_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CommandLineGuard, TheFirstUpdaterOfALineGoesASecondEndsAndAnEmptyLineIsRefused) {
    // Guards are found through the runtime folder: one of the test's own keeps them apart from
    // those of tests that run alongside.
    pvtest::TempDir dir;
    pvtest::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    const std::string log = (dir.path() / "Tressvane.Log").string();
    UpdateLog::Instance().Close();
    UpdateLog::Instance().OpenAt("test", log);

    EXPECT_EQ(GuardCommandLine("6000Quenloft"), CommandLineGuard::Go);
    EXPECT_EQ(GuardCommandLine("6000Quenloft"), CommandLineGuard::AlreadyRunning);
    EXPECT_EQ(GuardCommandLine("2001Cards"), CommandLineGuard::Go);
    // An empty line names no guard, so a second one finds none either.
    EXPECT_EQ(GuardCommandLine(""), CommandLineGuard::Empty);
    EXPECT_EQ(GuardCommandLine(""), CommandLineGuard::Empty);
    UpdateLog::Instance().Close();

    const std::string text = pvtest::ReadFile(log);
    std::size_t at = 0;
    for (const char* line : {"6000Quenloft", "6000Quenloft", "2001Cards"}) {
        at = text.find(std::string(" [NOTIC]  ") + line + "\r\n", at);
        ASSERT_NE(at, std::string::npos) << line << " in " << text;
        ++at;
    }
}

} // namespace

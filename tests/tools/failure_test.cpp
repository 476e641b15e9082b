// How a command fails (tools/publish/failure.cpp): the text main writes and the code it ends
// with, which the help lists.
#include "tools/publish/failure.h"
#include "tools/publish/help.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// Builds failures directly, without running a command, and checks the three things each carries:
// the text, the exit code and the signal. A signal of 0 means that no signal was behind the
// failure. The last test ties the exit codes to the help text.
TEST(Failure, ARefusalListsEveryProblemOnALineOfItsOwn) {
    const publish::PublishFailure refused =
        publish::Refusal(publish::kNothingPublished, {"a.txt: is empty", "b.txt: is empty"});
    EXPECT_EQ(refused.exit(), publish::kRefused);
    EXPECT_EQ(refused.signal(), 0);
    EXPECT_STREQ(refused.what(),
                 "refused, nothing was published:\n  a.txt: is empty\n  b.txt: is empty");
}

TEST(Failure, AStopCarriesItsSignalAndAUsageProblemItsCode) {
    const publish::PublishFailure stopped = publish::PublishFailure::Stopped(SIGTERM, "stopped");
    EXPECT_EQ(stopped.signal(), SIGTERM);
    EXPECT_STREQ(stopped.what(), "stopped");
    const publish::PublishFailure usage = publish::UsageFailure("no command given");
    EXPECT_EQ(usage.exit(), publish::kUsage);
    EXPECT_EQ(usage.signal(), 0);
}

// The codes are listed by hand, so a new one is checked only once it is added here. The search
// wants the number at the start of an indented line with two blanks after it, so a digit elsewhere
// in the help does not count.
TEST(Failure, TheHelpListsEveryExitCode) {
    const std::string help = publish::kHelp;
    for (const publish::Exit exit :
         {publish::kDone, publish::kFailed, publish::kUsage, publish::kRefused,
          publish::kCannotWrite, publish::kCannotDecode, publish::kBusy, publish::kDamaged}) {
        EXPECT_NE(help.find("\n  " + std::to_string(exit) + "  "), std::string::npos) << exit;
    }
}

} // namespace

// Reading a command's words (tools/publish/command_line.cpp).
#include "tools/publish/command_line.h"
#include "tools/publish/failure.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Runs a table of command lines through ReadWords and a table of texts through ReadCount, without
// starting the program. Each WordsCase gives the words and what reading them should leave: the
// options handed to the callback, the operands gathered, and the usage problem thrown as a
// PublishFailure. The callback and the catch block turn the results into strings, so that one
// comparison covers order as well as content.
struct WordsCase {
    std::vector<std::string> args;
    std::string taken;    // "OPTION=VALUE;" for each option taken, in order
    std::string operands; // each followed by ";"
    std::string problem;  // the usage problem, or "" when the line is read
};

// Reading goes from left to right and stops at the first problem. With "--name Q --name=R" the
// callback has already had Q when the second name is refused, so taken is "--name=Q;" beside the
// problem; with "--fast --name" the unknown option is reported, not the missing value after it.
TEST(CommandLine, ReadsOptionsFlagsAndOperandsAndRefusesTheFirstProblem) {
    const WordsCase cases[] = {
        {{"a", "--name", "Q", "b"}, "--name=Q;", "a;b;", ""},
        {{"--name=Q", "--prune", "a"}, "--name=Q;--prune=;", "a;", ""},
        {{"--name="}, "--name=;", "", ""},
        {{"--", "--name", "x"}, "", "--name;x;", ""},
        {{"--name"}, "", "", "--name needs a value"},
        {{"--name", "Q", "--name=R"}, "--name=Q;", "", "--name given twice"},
        {{"--prune=yes"}, "", "", "unknown option --prune"},
        {{"--fast", "--name"}, "", "", "unknown option --fast"},
        {{"-x"}, "", "-x;", ""},
    };
    for (const WordsCase& c : cases) {
        std::string taken;
        std::vector<std::string> operands;
        std::string problem;
        try {
            publish::ReadWords(
                c.args, {"--name"}, {"--prune"},
                [&](const std::string& option, const std::string& value) {
                    // A flag arrives with an empty value, so "--prune" is recorded as "--prune=;",
                    // the same form that "--name=" gives for an option set to nothing.
                    taken += option + "=" + value + ";";
                },
                operands);
        } catch (const publish::PublishFailure& failure) {
            EXPECT_EQ(failure.exit(), publish::kUsage);
            problem = failure.what();
        }
        std::string listed;
        for (const auto& operand : operands) {
            listed += operand + ";";
        }
        const std::string line = c.args.empty() ? "" : c.args.front();
        EXPECT_EQ(problem, c.problem) << line;
        EXPECT_EQ(taken, c.taken) << line;
        // Operands are compared only for a line that was read to its end. The table leaves them
        // empty for refused lines, which makes no statement about what was gathered before the
        // failure.
        if (c.problem.empty()) {
            EXPECT_EQ(listed, c.operands) << line;
        }
    }
}

// ReadCount gives no value for text that is not wholly digits, and signs, blanks and trailing
// letters all count against it. The limit itself is accepted: with a max of 100, "100" is read and
// "101" is not. At UINT_MAX the next number up, 4294967296, must be refused and not wrap round to
// 0.
TEST(CommandLine, ACountIsDecimalDigitsUpToItsLargest) {
    struct Case {
        std::string text;
        unsigned max;
        std::optional<unsigned> count;
    };
    const Case cases[] = {
        {"0", 100, 0u},
        {"100", 100, 100u},
        {"101", 100, std::nullopt},
        {"", 100, std::nullopt},
        {"-1", 100, std::nullopt},
        {"+1", 100, std::nullopt},
        {"1x", 100, std::nullopt},
        {" 1", 100, std::nullopt},
        {"4294967295", UINT_MAX, 4294967295u},
        {"4294967296", UINT_MAX, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(publish::ReadCount(c.text, c.max), c.count) << "'" << c.text << "'";
    }
}

} // namespace

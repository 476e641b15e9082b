// The application object, run as a program of its own.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A u8 literal stays UTF-8 whatever character set the narrow literals are compiled in, which is
// what the helper's JSON line is compared with.
std::string U8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the helper through the shell inside dir, so its profile is looked up there and both output
// files land there. The arguments are not quoted and split at spaces. The status is the raw one
// from std::system: an exit code of 1 would appear as 256, while 0 means success.
Outcome RunHelper(const pvtest::TempDir& dir, const std::string& arguments) {
    std::string command = "cd '" + dir.path().string() + "' && PELLUVAR_BACKEND=headless '" +
                          pvtest::BinPath("pv-app-helper").string() + "' " + arguments +
                          " > out.txt 2> err.txt";
    int status = std::system(command.c_str());
    return Outcome{status, pvtest::ReadFile(dir / "out.txt"), pvtest::ReadFile(dir / "err.txt")};
}

TEST(Application, DestroyingTheMainWindowEndsTheLoopWithExitCodeZero) {
    pvtest::TempDir dir;
    // The profile has to exist before the helper starts, under the name it reports in its first
    // line of output.
    pvtest::WriteFile(dir / "pv-app-helper.INI", "[Download]\nsite1 = update.example\n");
    Outcome run = RunHelper(dir, "modeless 6000Quenloft");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "app pv-app-helper exe pv-app-helper profile pv-app-helper.INI\n"
                       "command line [modeless 6000Quenloft]\n"
                       "site1 update.example\n"
                       "closing\n"
                       "main window cleared\n");
    EXPECT_EQ(run.err, "") << "the dialog was never shown";
}

TEST(Application, AModalMainDialogDestroyedInItsInitialisationEndsTheProgram) {
    pvtest::TempDir dir;
    // No profile is written this time, which is why the helper prints "site1 none".
    Outcome run = RunHelper(dir, "modal");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "app pv-app-helper exe pv-app-helper profile pv-app-helper.INI\n"
                       "command line [modal]\n"
                       "site1 none\n"
                       "modal -1\n"
                       "main window cleared\n");
    EXPECT_EQ(
        run.err,
        U8(u8R"({"event":"messagebox","caption":"pv-app-helper","text":"启动失败","type":48})") +
            "\n");
}

} // namespace

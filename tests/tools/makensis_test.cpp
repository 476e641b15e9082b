// Making the setup with makensis (tools/publish/makensis.cpp).
#include "tests/tools/installer_fixture.h"

namespace {

using namespace publish_test;
using MakensisTest = InstallerTest;

TEST_F(MakensisTest, SaysWhenMakensisIsMissingOrFailsAndLeavesNoSetup) {
    // The folder is made first so that it can be listed at the end even though no setup was ever
    // finished.
    fs::create_directories(setup.parent_path());
    // This run must come before the script below is written, while tools still has no makensis.
    const auto missing = Installer(client, {"--name", "Quenloft"});
    EXPECT_EQ(missing.exit_code, 1) << missing.err;
    EXPECT_NE(missing.err.find("install NSIS"), std::string::npos) << missing.err;

    // A makensis that writes part of its output and fails, as one that runs out of disk does.
    const fs::path makensis = tools / "makensis";
    pvtest::WriteFile(makensis, "#!/bin/sh\n"
                                "PATH=/usr/bin:/bin\n"
                                "out=$(sed -n 's/^OutFile \"\\(.*\\)\"$/\\1/p' \"$4\")\n"
                                "printf 'MZ half' > \"$out\"\n"
                                "echo 'Error: no space left on the disk'\n"
                                "exit 1\n");
    fs::permissions(makensis, fs::perms::owner_all);
    const auto failed = Installer(client, {"--name", "Quenloft"});
    EXPECT_EQ(failed.exit_code, 1) << failed.err;
    EXPECT_NE(failed.err.find("makensis failed (exit 1)"), std::string::npos) << failed.err;
    // The script prints its error on the standard output; the publisher has to pass it on among
    // its own errors.
    EXPECT_NE(failed.err.find("no space left"), std::string::npos) << failed.err;
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{});
}

} // namespace

#pragma once
// What the tests of the player's setup share: a Windows build of stand-ins beside the client
// folder, and the setup's output folder.
#include "tests/tools/publish_fixture.h"

namespace publish_test {

// The setup's refusals come before makensis runs, so they need no NSIS here; makensis itself
// is stood in for by a script on PATH, but where a setup is made and read (./run installs
// NSIS and 7-Zip for that).
class InstallerTest : public PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        fs::create_directories(windows_bin);
        pvtest::WriteFile(windows_bin / "player-files.txt", "Pelluvar.exe\nBuild.exe\n");
        pvtest::WriteFile(windows_bin / "Pelluvar.exe", "MZ the updater");
        pvtest::WriteFile(windows_bin / "Build.exe", "MZ the launcher");
        fs::create_directories(tools);
    }
    pvtest::ProgramResult Installer(const fs::path& client_dir, std::vector<std::string> more) {
        std::vector<std::string> args = {"installer", client_dir.string(), setup.string()};
        // The build made here, unless the case names another.
        if (std::find(more.begin(), more.end(), "--windows-bin") == more.end()) {
            args.insert(args.end(), {"--windows-bin", windows_bin.string()});
        }
        args.insert(args.end(), more.begin(), more.end());
        // The stand-in alone, whether or not this machine has NSIS.
        pvtest::ScopedEnv path("PATH", tools.c_str());
        return Publisher(args);
    }
    // Everything in the folder of OUT.exe: nothing may be left there by a refused or failed run.
    std::vector<std::string> OutputFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(setup.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path windows_bin = dir / "build-windows" / "bin";
    fs::path tools = dir / "tools";
    fs::path setup = dir / "out" / "setup.exe";
};

} // namespace publish_test

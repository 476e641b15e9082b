/*
 * Turns the words of the installer command into InstallerOptions, has MakeInstaller do the work
 * and prints its report. ReadWords hands each option to a callback and collects the operands, and
 * a wrong line is refused before MakeInstaller is called.
 */
#include "tools/publish/command_line.h"
#include "tools/publish/commands.h"
#include "tools/publish/failure.h"
#include "tools/publish/installer.h"

#include <cstdio>

namespace publish {

void InstallerCommand(const std::vector<std::string>& args, const std::string& windows_bin) {
    InstallerOptions options;
    // The caller's folder is the default; it is set before the words are read, so that
    // --windows-bin can replace it.
    options.windows_bin = windows_bin;
    std::vector<std::string> positional;
    bool have_name = false;
    auto take = [&](const std::string& option, const std::string& value) {
        if (option == "--name") {
            options.name = value;
            have_name = true;
        } else if (option == "--title") {
            options.title = value;
        } else {
            // Only --windows-bin can get here, as ReadWords refuses names outside its list. An
            // option added to that list needs its own branch, or its value would land here.
            options.windows_bin = value;
        }
    };
    ReadWords(args, {"--name", "--title", "--windows-bin"}, {}, take, positional);
    if (positional.size() != 2) {
        throw UsageFailure("installer needs CLIENT_DIR and OUT.exe");
    }
    if (!have_name) {
        throw UsageFailure("installer needs --name NAME");
    }
    options.client_dir = positional[0];
    options.output = positional[1];
    const InstallerReport report = MakeInstaller(options);
    std::printf("wrote %s: %zu files, %.1f MiB before compression\n",
                options.output.string().c_str(), report.files,
                static_cast<double>(report.bytes) / (1 << 20));
    for (const auto& name : report.from_build) {
        std::printf("  from the Windows build: %s\n", name.c_str());
    }
}

} // namespace publish

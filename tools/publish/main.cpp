// pelluvar-publish: makes what the update server serves to the updater. Reads the command
// line, runs the command, and is the one place that a command's failure is caught: its
// message is written, and the process ends with its exit code (or by the signal that stopped
// it).
#include "tools/publish/command_line.h"
#include "tools/publish/commands.h"
#include "tools/publish/failure.h"
#include "tools/publish/help.h"
#include "tools/publish/signals.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// The build's version, from the project's (CMakeLists.txt).
const char kVersion[] = PELLUVAR_VERSION;

// Where the Windows build puts the programs a setup takes unless the client has its own.
const char kWindowsBin[] = PELLUVAR_WINDOWS_BIN;

void Run(const std::string& command, const std::vector<std::string>& args) {
    // Only in place of a command: after one, --version is publish's fileversion.
    if (command == "--version") {
        if (!args.empty()) {
            throw publish::UsageFailure("--version takes no arguments");
        }
        std::printf("pelluvar-publish %s\n", kVersion);
    } else if (command == "md5") {
        publish::Md5Command(args);
    } else if (command == "pack") {
        publish::PackCommand(args);
    } else if (command == "unpack") {
        publish::UnpackCommand(args);
    } else if (command == "publish") {
        publish::PublishCommand(args);
    } else if (command == "installer") {
        publish::InstallerCommand(args, kWindowsBin);
    } else if (command == "keygen") {
        publish::KeygenCommand(args);
    } else {
        throw publish::UsageFailure("unknown command '" + command + "'");
    }
}

int Failed(const publish::PublishFailure& failure) {
    if (failure.what()[0] != '\0') {
        publish::Say(failure.what());
    }
    if (failure.exit() == publish::kUsage) {
        std::fputs("Try 'pelluvar-publish --help'.\n", stderr);
    }
    if (failure.signal() != 0) {
        publish::EndBySignal(failure.signal());
    }
    return failure.exit();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(publish::kHelp, stdout);
            return publish::kDone;
        }
        if (arg == "--") {
            break;
        }
    }
    try {
        if (args.empty()) {
            throw publish::UsageFailure("no command given");
        }
        const std::string command = args.front();
        args.erase(args.begin());
        Run(command, args);
        return publish::kDone;
    } catch (const publish::PublishFailure& failure) {
        return Failed(failure);
    } catch (const std::exception& e) {
        // What the layers below throw: a file or a library that failed.
        return Failed(publish::PublishFailure(publish::kFailed, e.what()));
    }
}

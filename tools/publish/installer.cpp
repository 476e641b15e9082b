/*
 * Gathers the files a setup installs, from the client's folder and from the Windows build, and
 * hands one sorted list to MakeSetup. Problems are collected so that a refusal can name many at
 * once, and they end the run at two points: after the options and the build's list are checked,
 * and after the files are. The map taken joins the two halves: ClientFiles fills it with folded
 * names, and MakeInstaller passes over a build file whose folded name is in it, so the client's
 * own copy wins.
 */
#include "tools/publish/installer.h"

#include "product/product.h"
#include "tools/publish/client_scan.h"
#include "tools/publish/failure.h"
#include "tools/publish/installer_names.h"
#include "tools/publish/installer_script.h"
#include "tools/publish/makensis.h"
#include "updater/engine/lobby.h"

#include <algorithm>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace publish {
namespace {

constexpr char kPlayerFiles[] = "player-files.txt";
constexpr char kNoSetupWritten[] = "no setup was written";

// The files named in the Windows build's player-files.txt, one relative name a line.
std::vector<std::string> PlayerFiles(const fs::path& windows_bin,
                                     std::vector<std::string>& problems) {
    const fs::path list = windows_bin / kPlayerFiles;
    std::ifstream in(list);
    if (!in) {
        // The problem added here makes MakeInstaller refuse, so the empty list is not taken for a
        // build that ships nothing.
        problems.push_back(list.string() +
                           ": cannot be read; build the Windows programs (./run build-windows) "
                           "or give --windows-bin");
        return {};
    }
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        // getline cuts only at the line feed, so a list written with Windows line ends would leave
        // a carriage return at the end of each name.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            names.push_back(line);
        }
    }
    return names;
}

// The client's files as the setup installs them, sorted by name, with the problems of those it
// cannot install; taken holds their folded names.
std::vector<InstalledFile> ClientFiles(const fs::path& client_dir,
                                       std::map<std::string, std::string>& taken,
                                       std::vector<std::string>& problems) {
    ClientScan scan = ScanClient(client_dir);
    // Replaces what problems held and does not add to it, so the caller must pass a list with
    // nothing in it to lose. MakeInstaller calls this only after refusing on any earlier problem.
    problems = std::move(scan.problems);
    std::vector<InstalledFile> files;
    std::string lobby;
    for (const auto& file : scan.files) {
        std::string name = file.name;
        if (std::string why = CheckWindowsName(name); !why.empty()) {
            problems.push_back(name + ": " + why);
            continue;
        }
        // The updater installs the lobby as Quenloft.exe whichever of its names the manifest
        // gives it, and the shortcuts start that.
        if (name.find('/') == std::string::npos && IsLobbyName(name)) {
            // Two lobbies would be installed under one name, so the first in the scan's order
            // takes it and a later one is a problem.
            if (!lobby.empty()) {
                problems.push_back(name + ": names the lobby, as " + lobby + " does");
                continue;
            }
            lobby = name;
            name = product::kLobbyExe;
        }
        // Folded after the lobby is renamed, so taken holds the name that is installed: a client
        // whose lobby has another name still keeps the build's file of the name kLobbyExe out.
        const std::string folded = Folded(name);
        if (MadeByTheSetup(folded)) {
            problems.push_back(name + ": the setup or the updater makes a file of that name");
            continue;
        }
        // emplace leaves the first entry in place, and its value is the name as the client has it,
        // so the message can show both names as they are on disk.
        if (const auto [it, fresh] = taken.emplace(folded, file.name); !fresh) {
            problems.push_back(file.name + ": is the same file as " + it->second + " on Windows");
            continue;
        }
        // Its link in the scratch folder leads here from anywhere.
        files.push_back({name, fs::absolute(file.source), file.size});
    }
    if (lobby.empty()) {
        problems.push_back(client_dir.string() + ": holds no " + product::kLobbyExe +
                           ", which the shortcuts start");
    }
    return files;
}

} // namespace

InstallerReport MakeInstaller(const InstallerOptions& options) {
    std::vector<std::string> problems;
    if (std::string why = CheckSetupName(options.name); !why.empty()) {
        problems.push_back(why);
    }
    // The title is checked after the default is filled in, so a name used as title must pass
    // CheckTitle as well as CheckSetupName.
    const std::string title = options.title.empty() ? options.name : options.title;
    if (std::string why = CheckTitle(title); !why.empty()) {
        problems.push_back(why);
    }
    if (!fs::is_directory(options.client_dir)) {
        problems.push_back(options.client_dir.string() + ": is not a folder");
    }
    if (options.output.empty() || fs::is_directory(options.output)) {
        problems.push_back(options.output.string() + ": names a folder, not the setup's file");
    }
    const std::vector<std::string> shipped = PlayerFiles(options.windows_bin, problems);
    // Stops before the scan, which needs client_dir to be a folder and whose problems would
    // replace these.
    if (!problems.empty()) {
        throw Refusal(kNoSetupWritten, problems);
    }

    std::map<std::string, std::string> taken; // folded name -> name
    std::vector<InstalledFile> files = ClientFiles(options.client_dir, taken, problems);
    InstallerReport report;
    for (const auto& name : shipped) {
        if (taken.contains(Folded(name))) {
            continue; // the client's own copy, as it is published
        }
        const fs::path source = options.windows_bin / name;
        std::error_code error;
        const auto size = fs::file_size(source, error);
        // Both tests are needed: what file_size gives for a folder is left to the implementation,
        // so a folder of that name might pass the first.
        if (error || !fs::is_regular_file(source)) {
            problems.push_back(source.string() + ": is missing; build the Windows programs "
                                                 "(./run build-windows)");
            continue;
        }
        files.push_back({name, fs::absolute(source), size});
        // Counts only files the client lacked, so the report tells what was added to its own.
        report.from_build.push_back(name);
    }
    if (!problems.empty()) {
        throw Refusal(kNoSetupWritten, problems);
    }
    // The build's files were appended after the client's, so the whole list is sorted again by
    // installed name.
    std::sort(files.begin(), files.end(),
              [](const InstalledFile& a, const InstalledFile& b) { return a.name < b.name; });
    for (const auto& file : files) {
        // The sum of the files' sizes as they lie on disk, not the size of the setup made from
        // them.
        report.bytes += file.size;
    }
    report.files = files.size();
    // Last, once nothing is left to refuse; if it throws, the caller gets no report.
    MakeSetup(options.makensis, files, options.name, title, options.output);
    return report;
}

} // namespace publish

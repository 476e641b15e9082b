#include "tools/publish/installer.h"

#include "platform/base/ascii.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "product/product.h"
#include "tools/publish/pack.h"
#include "tools/publish/publish.h"
#include "updater/engine/lobby.h"
#include "updater/engine/names.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace publish {
namespace {

constexpr char kUninstaller[] = "Uninstall.exe";
// What the updater makes in the install folder besides the client's files: its log, its own
// next copy and the download folder (its default name; one that Pelluvar.INI renames holds
// files the setup did not install, which the uninstaller asks about).
const std::string kOwnCopy = pv::FileStem(product::kUpdaterExe) + product::kOwnCopyExtension;
const char* const kUpdaterFiles[] = {product::kLogName, kOwnCopy.c_str()};
constexpr char kDownloadFolder[] = "Update";
constexpr char kPlayerFiles[] = "player-files.txt";
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The setup's own words go into the script as UTF-8, whatever this program's execution
// character set.
constexpr char8_t kUninstallLinkPrefix[] = u8"卸载 ";
constexpr char8_t kFolderTaken[] =
    u8"文件夹“$INSTDIR”里已有其他文件。请选择一个空文件夹或新文件夹："
    u8"卸载时会删除整个安装文件夹。";
constexpr char8_t kFilesLeft[] =
    u8"安装文件夹“$INSTDIR”里还有不是安装程序放入的文件（您自己添加的，"
    u8"或以后的更新带来的）。是否也删除它们？";

std::string Utf8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

std::string LobbyExe() {
    return product::kLobbyExe;
}

// Windows compares names without regard to ASCII case: two names that differ only so are one
// file there.
std::string Folded(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), pv::AsciiLower);
    return name;
}

// Why a name the client folder holds cannot be a file on Windows, or empty.
std::string CheckWindowsName(const std::string& name) {
    if (name.find_first_of("<>:\"|?*") != std::string::npos) {
        return "the name holds one of <>:\"|?*, which Windows names cannot";
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        if (part.ends_with('.') || part.ends_with(' ')) {
            return "\"" + part + "\" ends in a dot or a blank, which Windows drops";
        }
        std::string stem = Folded(part.substr(0, part.find('.')));
        while (stem.ends_with(' ')) {
            stem.pop_back();
        }
        static const std::set<std::string> devices = {"con", "prn", "aux", "nul"};
        const bool numbered = stem.size() == 4 &&
                              (stem.starts_with("com") || stem.starts_with("lpt")) &&
                              stem[3] >= '1' && stem[3] <= '9';
        if (devices.contains(stem) || numbered) {
            return "\"" + part + "\" names a device on Windows";
        }
        start = end + 1;
    }
    return {};
}

std::string CheckName(const std::string& name) {
    if (name.empty() || name.size() > 64) {
        return "the name must be 1 to 64 characters long";
    }
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) {
        return "the name must begin with an ASCII letter";
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            return "the name may hold only ASCII letters, digits, \"_\", \"-\" and \".\": it "
                   "names a folder and a registry key";
        }
    }
    return {};
}

std::string CheckTitle(const std::string& title) {
    if (title.empty()) {
        return "the title is empty";
    }
    if (HasControl(title)) {
        return "the title holds a control character";
    }
    std::string narrow;
    try {
        narrow = pv::Utf8ToGbk(title);
    } catch (const pv::TextError&) {
        return "the title cannot be written in code page 936";
    }
    if (narrow.size() > 64) {
        return "the title is longer than 64 bytes in code page 936";
    }
    // It names the shortcuts and their Start-menu folder.
    if (title.find_first_of("\\/<>:\"|?*") != std::string::npos) {
        return "the title holds one of \\/<>:\"|?*, which a shortcut's name cannot";
    }
    if (title.front() == ' ' || title.back() == ' ' || title.back() == '.') {
        return "the title begins or ends with a blank, or ends with a dot";
    }
    return {};
}

// Text as it stands inside a double-quoted NSIS string, taken literally. makensis expands
// ${...} (${U+22} a quote among them) and $%...% on every line before it splits the line
// into words, whatever stands before them, "$$" too; what an expansion yields is not expanded
// again. So a "$" is written "$" and "${U+24}", which reach the run time as "$$", one "$"
// there; the rest the run time takes as escapes of its own.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '$':
            out += "$${U+24}";
            break;
        case '"':
            out += "$\\\"";
            break;
        case '\n':
            out += "$\\n";
            break;
        case '\r':
            out += "$\\r";
            break;
        case '\t':
            out += "$\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Quoted(const std::string& text) {
    return "\"" + Escaped(text) + "\"";
}

// A name below the install folder, quoted for the script.
std::string InInstallFolder(std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return "\"$INSTDIR" + std::string(name.empty() ? "" : "\\") + Escaped(name) + "\"";
}

// The files named in the Windows build's player-files.txt, one relative name a line.
std::vector<std::string> PlayerFiles(const fs::path& windows_bin,
                                     std::vector<std::string>& problems) {
    const fs::path list = windows_bin / kPlayerFiles;
    std::ifstream in(list);
    if (!in) {
        problems.push_back(list.string() +
                           ": cannot be read; build the Windows programs (./run build-windows) "
                           "or give --windows-bin");
        return {};
    }
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            names.push_back(line);
        }
    }
    return names;
}

// Runs makensis on script and returns its exit code, with what it printed in output.
int RunMakensis(const std::string& makensis, const fs::path& script, const fs::path& output_log) {
    const int log = ::open(output_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) {
        throw std::runtime_error("cannot create " + output_log.string() + ": " +
                                 std::strerror(errno));
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(log);
        throw std::runtime_error(std::string("cannot start makensis: ") + std::strerror(errno));
    }
    if (child == 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
        }
        // makensis takes the script's paths from its folder, and so does a stand-in.
        if (::chdir(script.parent_path().c_str()) != 0) {
            ::_exit(126);
        }
        const std::string input = script.string();
        const char* argv[] = {makensis.c_str(), "-V2",         "-INPUTCHARSET",
                              "UTF8",           input.c_str(), nullptr};
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(log);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder removed with everything in it when it goes out of scope.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/pelluvar-setup-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error(std::string("cannot make a scratch folder: ") +
                                     std::strerror(errno));
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Puts the setup that makensis made at output, whole or not at all: a rename, or across file
// systems a copy placed whole.
void PlaceSetup(const fs::path& made, const fs::path& output) {
    std::error_code error;
    fs::rename(made, output, error);
    if (error == std::errc::cross_device_link) {
        CopyInto(made, output);
    } else if (error) {
        throw std::runtime_error("cannot write " + output.string() + ": " + error.message());
    }
}

} // namespace

std::string InstallerScript(const std::vector<InstalledFile>& files, const std::string& name,
                            const std::string& title) {
    const std::string key = Quoted(kUninstallKey + name);
    // Quoted with their variable: the title's own "$" are escaped.
    const std::string menu = "\"$SMPROGRAMS\\" + Escaped(title);
    const std::string menu_link = menu + "\\" + Escaped(title) + ".lnk\"";
    const std::string uninstall_link =
        menu + "\\" + Utf8(kUninstallLinkPrefix) + Escaped(title) + ".lnk\"";
    const std::string desktop_link = "\"$DESKTOP\\" + Escaped(title) + ".lnk\"";
    std::uint64_t bytes = 0;
    std::set<std::string> folders;
    for (const auto& file : files) {
        bytes += file.size;
        for (auto slash = file.name.rfind('/'); slash != std::string::npos;
             slash = file.name.rfind('/', slash - 1)) {
            folders.insert(file.name.substr(0, slash));
            if (slash == 0) {
                break;
            }
        }
    }

    std::ostringstream s;
    // The programs it installs are 64-bit, and so is the setup: it needs no 32-bit subsystem
    // (Wine's included) on a machine that can run them.
    s << "Target amd64-unicode\n"
         "ManifestDPIAware true\n"
         "SetCompressor /SOLID lzma\n"
         // The updater rewrites the install folder at every update: it must be the player's.
         "RequestExecutionLevel user\n"
         "!include \"MUI2.nsh\"\n\n";
    s << "Name " << Quoted(title) << "\n";
    s << "BrandingText " << Quoted(title) << "\n";
    s << "OutFile " << Quoted(kMadeSetup) << "\n";
    s << "InstallDir \"$LOCALAPPDATA\\Programs\\" << Escaped(name) << "\"\n";
    s << "InstallDirRegKey HKCU " << key << " \"InstallLocation\"\n";
    s << "ShowInstDetails show\nShowUninstDetails show\n\n";

    s << "!define MUI_PAGE_CUSTOMFUNCTION_LEAVE LeaveFolderPage\n"
         "!insertmacro MUI_PAGE_DIRECTORY\n"
         "!insertmacro MUI_PAGE_INSTFILES\n"
         "!insertmacro MUI_PAGE_FINISH\n"
         "!insertmacro MUI_UNPAGE_CONFIRM\n"
         "!insertmacro MUI_UNPAGE_INSTFILES\n"
         "!insertmacro MUI_LANGUAGE \"SimpChinese\"\n\n";

    // The uninstaller may remove the whole folder, so it must hold nothing of the player's at
    // the install: an empty or new folder, or an earlier install of ours.
    s << "Function FolderTaken\n"
         "  StrCpy $R0 0\n"
         "  IfFileExists \"$INSTDIR\\Pelluvar.exe\" done\n"
         "  ClearErrors\n"
         "  FindFirst $R1 $R2 \"$INSTDIR\\*.*\"\n"
         "  IfErrors done\n"
         "  loop:\n"
         "    StrCmp $R2 \"\" close\n"
         "    StrCmp $R2 \".\" next\n"
         "    StrCmp $R2 \"..\" next\n"
         "    StrCpy $R0 1\n"
         "    Goto close\n"
         "  next:\n"
         "    FindNext $R1 $R2\n"
         "    Goto loop\n"
         "  close:\n"
         "    FindClose $R1\n"
         "  done:\n"
         "FunctionEnd\n\n"
         "Function LeaveFolderPage\n"
         "  Call FolderTaken\n"
         "  StrCmp $R0 1 0 +3\n"
         "    MessageBox MB_OK|MB_ICONEXCLAMATION \""
      << Utf8(kFolderTaken)
      << "\"\n"
         "    Abort\n"
         "FunctionEnd\n\n"
         "Function .onInit\n"
         "  IfSilent 0 done\n"
         "  Call FolderTaken\n"
         "  StrCmp $R0 1 0 done\n"
         "    SetErrorLevel 2\n"
         "    Quit\n"
         "  done:\n"
         "FunctionEnd\n\n";

    s << "Section\n  SetShellVarContext current\n";
    std::string out_path;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const InstalledFile& file = files[i];
        const auto slash = file.name.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : file.name.substr(0, slash);
        const std::string target = InInstallFolder(folder);
        if (target != out_path) {
            s << "  SetOutPath " << target << "\n";
            out_path = target;
        }
        s << "  File " << Quoted("/oname=" + file.name.substr(slash + 1)) << " \"" << kStagedFolder
          << "/" << i << "\"\n";
    }
    // Shortcuts start the lobby in the install folder, where it finds its login.ini.
    s << "  SetOutPath \"$INSTDIR\"\n"
         "  WriteUninstaller \"$INSTDIR\\"
      << kUninstaller << "\"\n"
      << "  CreateDirectory " << menu << "\"\n"
      << "  CreateShortCut " << menu_link << " " << InInstallFolder(LobbyExe()) << "\n"
      << "  CreateShortCut " << uninstall_link << " " << InInstallFolder(kUninstaller) << "\n"
      << "  CreateShortCut " << desktop_link << " " << InInstallFolder(LobbyExe()) << "\n"
      << "  WriteRegStr HKCU " << key << " \"DisplayName\" " << Quoted(title) << "\n"
      << "  WriteRegStr HKCU " << key << " \"DisplayIcon\" \"$INSTDIR\\" << LobbyExe() << "\"\n"
      << "  WriteRegStr HKCU " << key << " \"InstallLocation\" \"$INSTDIR\"\n"
      << "  WriteRegStr HKCU " << key << " \"UninstallString\" \"$\\\"$INSTDIR\\" << kUninstaller
      << "$\\\"\"\n"
      << "  WriteRegStr HKCU " << key << " \"QuietUninstallString\" \"$\\\"$INSTDIR\\"
      << kUninstaller << "$\\\" /S\"\n"
      << "  WriteRegDWORD HKCU " << key << " \"NoModify\" 1\n"
      << "  WriteRegDWORD HKCU " << key << " \"NoRepair\" 1\n"
      << "  WriteRegDWORD HKCU " << key << " \"EstimatedSize\" " << (bytes + 1023) / 1024 << "\n"
      << "SectionEnd\n\n";

    // The launcher starts the first update, which brings the files just installed in line
    // with the server; it does not wait for the updater, and neither does the setup.
    s << "Function .onInstSuccess\n"
         "  SetOutPath \"$INSTDIR\"\n"
         "  Exec '\"$INSTDIR\\Build.exe\"'\n"
         "FunctionEnd\n\n";

    s << "Section \"Uninstall\"\n  SetShellVarContext current\n";
    for (const auto& file : files) {
        s << "  Delete " << InInstallFolder(file.name) << "\n";
    }
    for (const char* updater_file : kUpdaterFiles) {
        s << "  Delete \"$INSTDIR\\" << updater_file << "\"\n";
    }
    s << "  RMDir /r \"$INSTDIR\\" << kDownloadFolder << "\"\n";
    s << "  Delete \"$INSTDIR\\" << kUninstaller << "\"\n";
    // Deepest first; a folder that still holds something is left for the question below.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        s << "  RMDir " << InInstallFolder(*it) << "\n";
    }
    s << "  Delete " << menu_link << "\n"
      << "  Delete " << uninstall_link << "\n"
      << "  RMDir " << menu << "\"\n"
      << "  Delete " << desktop_link << "\n"
      << "  DeleteRegKey HKCU " << key << "\n"
      << "  RMDir \"$INSTDIR\"\n"
      // What is left was not installed by the setup: the player's own files, or those that
      // later updates brought. Silent, they stay.
      << "  IfFileExists \"$INSTDIR\\*.*\" 0 done\n"
         "  IfSilent done\n"
         "  MessageBox MB_YESNO|MB_ICONQUESTION \""
      << Utf8(kFilesLeft)
      << "\" /SD IDNO IDNO done\n"
         "  RMDir /r \"$INSTDIR\"\n"
         "  done:\n"
         "SectionEnd\n";
    return s.str();
}

InstallerReport MakeInstaller(const InstallerOptions& options) {
    std::vector<std::string> problems;
    if (std::string why = CheckName(options.name); !why.empty()) {
        problems.push_back(why);
    }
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
    if (!problems.empty()) {
        throw Refused(std::move(problems));
    }

    ClientScan scan = ScanClient(options.client_dir);
    problems = std::move(scan.problems);
    std::vector<InstalledFile> files;
    std::map<std::string, std::string> taken; // folded name -> name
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
            if (!lobby.empty()) {
                problems.push_back(name + ": names the lobby, as " + lobby + " does");
                continue;
            }
            lobby = name;
            name = LobbyExe();
        }
        const std::string folded = Folded(name);
        if (folded == Folded(kUninstaller) || folded == Folded(kDownloadFolder) ||
            folded.starts_with(Folded(kDownloadFolder) + "/") ||
            std::any_of(std::begin(kUpdaterFiles), std::end(kUpdaterFiles),
                        [&](const char* f) { return folded == Folded(f); })) {
            problems.push_back(name + ": the setup or the updater makes a file of that name");
            continue;
        }
        if (const auto [it, fresh] = taken.emplace(folded, file.name); !fresh) {
            problems.push_back(file.name + ": is the same file as " + it->second + " on Windows");
            continue;
        }
        // Its link in the scratch folder leads here from anywhere.
        files.push_back({name, fs::absolute(file.source), file.size});
    }
    if (lobby.empty()) {
        problems.push_back(options.client_dir.string() + ": holds no " + LobbyExe() +
                           ", which the shortcuts start");
    }
    InstallerReport report;
    for (const auto& name : shipped) {
        if (taken.contains(Folded(name))) {
            continue; // the client's own copy, as it is published
        }
        const fs::path source = options.windows_bin / name;
        std::error_code error;
        const auto size = fs::file_size(source, error);
        if (error || !fs::is_regular_file(source)) {
            problems.push_back(source.string() + ": is missing; build the Windows programs "
                                                 "(./run build-windows)");
            continue;
        }
        files.push_back({name, fs::absolute(source), size});
        report.from_build.push_back(name);
    }
    if (!problems.empty()) {
        throw Refused(std::move(problems));
    }
    std::sort(files.begin(), files.end(),
              [](const InstalledFile& a, const InstalledFile& b) { return a.name < b.name; });
    for (const auto& file : files) {
        report.bytes += file.size;
    }
    report.files = files.size();

    ScratchFolder scratch;
    // Each file under a name of its number: links, which makensis follows, cost no copy.
    const fs::path staged = scratch.path() / kStagedFolder;
    fs::create_directory(staged);
    for (std::size_t i = 0; i < files.size(); ++i) {
        fs::create_symlink(files[i].source, staged / std::to_string(i));
    }
    const fs::path script = scratch.path() / "setup.nsi";
    {
        std::ofstream out(script, std::ios::binary);
        out << "\xEF\xBB\xBF" << InstallerScript(files, options.name, title);
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + script.string());
        }
    }
    const fs::path log = scratch.path() / "makensis.log";
    const int status = RunMakensis(options.makensis, script, log);
    if (status == 127) {
        throw std::runtime_error(options.makensis +
                                 " could not be run: install NSIS (Debian's nsis package; "
                                 "tools/windows/setup.sh installs it)");
    }
    if (status != 0) {
        throw std::runtime_error("makensis failed (exit " + std::to_string(status) + "):\n" +
                                 ReadText(log));
    }
    PlaceSetup(scratch.path() / kMadeSetup, fs::absolute(options.output));
    return report;
}

} // namespace publish

#include "tools/publish/installer_script.h"

#include "product/product.h"
#include "tools/publish/installer_names.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace publish {
namespace {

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
         "  IfFileExists \"$INSTDIR\\"
      << product::kUpdaterExe
      << "\" done\n"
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
    for (const std::string& updater_file : UpdaterFiles()) {
        s << "  Delete \"$INSTDIR\\" << updater_file << "\"\n";
    }
    s << "  RMDir /r \"$INSTDIR\\" << product::kDefaultTempFolder << "\"\n";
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

} // namespace publish

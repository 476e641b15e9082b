#pragma once
// The product's names and numbers, in one place for the updater, the launcher, the publisher
// and the tests: how the update server's tree is laid out, what the lobby is called and how it
// is spoken to, and the names of the updater's own files.

namespace product {

// The update server's tree: BASE/update1916/xml/NAME.xml (and NAME.xml.sig when signed), and
// one package per file at BASE/update1916/7Zip/FILE.tl.
inline constexpr char kServerFolder[] = "update1916";
inline constexpr char kManifestFolder[] = "xml";
inline constexpr char kManifestSuffix[] = ".xml";
inline constexpr char kSignatureSuffix[] = ".sig";
inline constexpr char kPackageFolder[] = "7Zip";
inline constexpr char kPackageSuffix[] = ".tl";
// Patches from older versions of a file, at BASE/update1916/patch/TO/FROM.tl (the digests of the
// version made and of the one started from), and the publisher's own copies of those older
// versions, which it makes the patches from.
inline constexpr char kPatchFolder[] = "patch";
// Every package also lies at BASE/update1916/content/MD5.tl, named by the digest of the file it
// holds: an address whose content never changes, which caches may keep for as long as they
// like.
inline constexpr char kContentFolder[] = "content";
inline constexpr char kHistoryFolder[] = "history";

// The updater's own files beside it: the log, its INI file (its executable's name with this
// extension), the download folder's default name, a file's temporary name there, and the new
// copy of the updater itself, which the next start of the launcher puts in place.
inline constexpr char kUpdaterExe[] = "Pelluvar.exe";
inline constexpr char kLogName[] = "Tressvane.Log";
inline constexpr char kIniExtension[] = ".INI";
inline constexpr char kDefaultTempFolder[] = "Update";
inline constexpr char kTemporarySuffix[] = ".dtm";
inline constexpr char kOwnCopyExtension[] = ".EX_";

// The lobby: its executable (published under two names, installed under the first), its
// settings file, its window's class, and the messages the updater sends it.
inline constexpr char kLobbyStem[] = "Quenloft";
inline constexpr char kLobbyExe[] = "Quenloft.exe";
inline constexpr char kLobbyOtherExe[] = "Quenloft131.exe";
inline constexpr char kLobbyIni[] = "login.ini";
inline constexpr char kLobbyWindowClass[] = "MoxQuenloft";
// Sent, waiting for the answer: close for an update of the lobby itself.
inline constexpr unsigned kLobbyCloseMessage = 1128;
inline constexpr unsigned kLobbyCloseWParam = 1;
// Posted after an installation pass, with the update id as the last parameter.
inline constexpr unsigned kLobbyInstalledMessage = 2024;
inline constexpr unsigned kLobbyInstalledWParam = 20;

// Update ids that update the lobby itself: it is closed first and started again after.
inline constexpr int kLobbyUpdateId = 6000;
inline constexpr int kLobbyOtherUpdateId = 6001;
inline constexpr bool IsLobbyUpdate(int update_id) {
    return update_id == kLobbyUpdateId || update_id == kLobbyOtherUpdateId;
}

// What the launcher starts the updater with after an installation.
inline constexpr char kLauncherArgument[] = "6000Quenloft";

} // namespace product

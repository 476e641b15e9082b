#pragma once
// Every text the programs show or write to their log, in one place (their values are in
// texts.cpp, as code page 936 literals). A "{}" stands for a value that Fill puts in, in
// order. AllTexts lists them, for the build to write out for the tests of the Windows
// programs, which compare what those show with them.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace texts {

// The update dialog and its boxes.
extern const char kPlatformNameDefault[];
extern const char kWindowTitle[];
extern const char kNoLobbyStarted[];
extern const char kBadCommandLine[];
extern const char kFailureCaptionDefault[];
extern const char kLeftOutBox[];
extern const char kCheckFailedBox[];
extern const char kCheckFailedCaption[];
extern const char kZeroSizeCaption[];
extern const char kInstallStarting[];
extern const char kDownloadFailed[];
extern const char kDownloadFailedBecause[];

// The log's header, the check and the start.
extern const char kLogHeaderTitle[];
extern const char kLogHeaderBuilt[];
extern const char kLogHeaderStarted[];
extern const char kLogCheck[];
extern const char kLogNothingToDo[];
extern const char kLogUpdateId[];
extern const char kLogManifestUnsigned[];
extern const char kLogManifestFailedBecause[];

// The download pass.
extern const char kLogErrorStatus[];
extern const char kLogErrorPageHtml[];
extern const char kLogErrorPageDoctype[];
extern const char kLogErrorPageXhtml[];
extern const char kLogPackageTooLarge[];
extern const char kLogCannotWrite[];
extern const char kLogCannotDecode[];
extern const char kLogDecodeWriteFailed[];
extern const char kLogDownloadFailed[];
// A transfer that broke off, continued after a wait: the seconds, the byte it goes on from
// (0 when it starts over) and why it broke off.
extern const char kLogRetry[];
// A patch that could not be had or did not make the file: why, with its address. The whole
// package is fetched instead.
extern const char kLogPatchFailed[];
// A package missing at its address by content (404): that address, and the one by its name,
// which is asked instead.
extern const char kLogContentMissing[];
// A file made with bytes kept by an earlier run did not match its digest: its address.
extern const char kLogKeptBytesWrong[];

// The installation pass.
extern const char kLogDigestMismatch[];
extern const char kLogNotMoved[];
extern const char kLogNotMovedBecause[];
extern const char kLogSomeDigestsFailed[];
extern const char kLogLeftOut[];

// The log's last line: how the run ended.
extern const char kLogRunEnd[];
extern const char kRunEndInstalled[];
extern const char kRunEndLeftOut[];
extern const char kRunEndFailed[];
extern const char kRunEndCancelled[];
extern const char kRunEndClosedWhileUpdating[];
extern const char kRunEndClosedBeforeLobby[];
extern const char kRunEndNotStarted[];
extern const char kRunEndCheckFailed[];
extern const char kRunEndNothingToDo[];

// The launcher.
extern const char kLaunchFailed[];
// What the launcher's failure box says the shell's answer meant, by its value (0 to 31).
extern const char* const kShellFailures[32];

// form with each "{}" replaced by the next value, in order; a "{}" without a value is left as
// it stands. The form's two-byte characters are stepped over, as their second byte may be a
// brace.
std::string Fill(std::string_view form, std::initializer_list<std::string_view> values);

// Every text above by its name ("kWindowTitle"), the launcher's table as kShellFailures0 to
// kShellFailures31.
struct NamedText {
    const char* name;
    const char* value;
};
std::vector<NamedText> AllTexts();

} // namespace texts

#pragma once
// The updater's diagnostic log, "Tressvane.Log" beside the executable: appended to by every
// run, one line per event, written as a Windows text-mode stream writes (every LF becomes
// CR LF). Both the user-interface thread and the download worker write; one lock covers one
// whole line, so lines never mix.
#include <cstdio>
#include <mutex>
#include <string>

enum LogLevel : int {
    LogTrace = 0,
    LogDebug = 1,
    LogNormal = 2,
    LogNotice = 3,
    LogError = 4,
    LogCritical = 5,
};

class UpdateLog {
public:
    UpdateLog() = default;
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;
    ~UpdateLog() { Close(); }

    // The process's one log, built on first use and closed by static destruction.
    static UpdateLog& Instance();

    // Opens the log beside the executable for appending and writes the three header lines
    // with the title (code page 936). False, with nothing written, when there is no title, the
    // file cannot be opened, or it is neither a file nor a pipe that something reads (a pipe
    // nobody reads, a device), which is never waited for; the run then goes on without a log.
    bool Open(const char* title);
    // Open with the file at path instead of beside the executable.
    bool OpenAt(const char* title, const std::string& path);
    // One line: local time stamp, the level's tag (a level above 5 as 5, below 0 as 0), the
    // text as it is (no % is interpreted), the line end. Nothing while the log is closed.
    void Write(int level, const char* text);
    void Close();

    // The folder of the executable, with its separator, and "Tressvane.Log".
    static std::string PathBesideExecutable();

private:
    std::mutex lock_;
    std::FILE* file_ = nullptr;
    char start_time_[20] = {};
};

// A line at the notice level in the process's log, the level of nearly every line the updater
// writes.
void Log(const std::string& text);

#include "updater/log/update_log.h"

#include "platform/win32/kernel/clock.h"
#include "platform/win32/kernel/files.h"
#include "product/product.h"
#include "product/texts.h"
#include "updater/log/executable.h"

#include <cstring>

namespace {

const char* const kTags[] = {
    " [TRACE]  ", " [DEBUG]  ", " [NORML]  ", " [NOTIC]  ", " [ERROR]  ", " [CRTCL]  ",
};

SYSTEMTIME LocalNow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return now;
}

// What a text-mode stream makes of the bytes: each LF is preceded by a CR, whatever came
// before it, so a CR LF in the text becomes CR CR LF.
void AppendTranslated(std::string& out, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n')
            out += '\r';
        out += *p;
    }
}

} // namespace

UpdateLog& UpdateLog::Instance() {
    static UpdateLog log;
    return log;
}

std::string UpdateLog::PathBesideExecutable() {
    return ExecutableFolder() + product::kLogName;
}

bool UpdateLog::Open(const char* title) {
    if (title == nullptr)
        return false;
    return OpenAt(title, PathBesideExecutable());
}

bool UpdateLog::OpenAt(const char* title, const std::string& path) {
    if (title == nullptr)
        return false;
    SYSTEMTIME now = LocalNow();
    // 19 characters for every year up to 9999; the larger buffer only quiets the compiler.
    char start[64];
    std::snprintf(start, sizeof start, "%04d-%02d-%02d-%02d-%02d-%02d", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    std::FILE* file = pv::OpenStream(path.c_str(), "a");
    if (file == nullptr)
        return false;
    // A pipe is taken only when something reads it (the stream opens only then), and a device
    // never: a log that could hold the run, or that keeps no lines, is no log.
    if (!pv::StreamIsFileOrPipe(file)) {
        std::fclose(file);
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (file_ != nullptr)
            std::fclose(file_);
        file_ = file;
        std::snprintf(start_time_, sizeof start_time_, "%.19s", start);
    }
    Write(LogNotice, texts::Fill(texts::kLogHeaderTitle, {title}).c_str());
    Write(LogNotice, texts::Fill(texts::kLogHeaderBuilt, {__DATE__, __TIME__}).c_str());
    Write(LogNotice, texts::Fill(texts::kLogHeaderStarted, {start}).c_str());
    return true;
}

void UpdateLog::Write(int level, const char* text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (file_ == nullptr)
        return;
    SYSTEMTIME now = LocalNow();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%-4d-%02d-%02d %02d:%02d:%02d ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    std::string line = stamp;
    line += kTags[level < LogTrace ? LogTrace : level > LogCritical ? LogCritical : level];
    AppendTranslated(line, text == nullptr ? "" : text);
    line += "\r\n";
    // Write and flush failures (a full disk) are not the caller's concern.
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void UpdateLog::Close() {
    std::lock_guard<std::mutex> hold(lock_);
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
}

void Log(const std::string& text) {
    UpdateLog::Instance().Write(LogNotice, text.c_str());
}

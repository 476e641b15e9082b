/*
 * Handles a file as one unit and turns file errors into a plain false: reading gathers blocks
 * until the end, replacing fills a new file in the same folder and moves it over the old one.
 */
#include "updater/engine/whole_file.h"

#include "platform/base/errors.h"
#include "platform/win32/kernel/files.h"

#include <atomic>
#include <cstdio>

bool ReadWholeFile(const std::string& path, std::string& text) {
    text.clear();
    try {
        CFile file(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
        char block[65536];
        // A read of 0 bytes ends the loop: 150,000 bytes arrive as 65,536, 65,536 and 18,928.
        while (UINT n = file.Read(block, sizeof block))
            text.append(block, n);
    } catch (const pv::FileError&) {
        // Blocks read before the error are dropped, so false comes with an empty text.
        text.clear();
        return false;
    }
    return true;
}

bool ReplaceWholeFile(const std::string& path, const std::string& text) {
    // Two updaters of one folder, or two threads of one, never write into one file.
    static std::atomic<unsigned> writes{0};
    const std::string temporary = path + "." + std::to_string(pv::CurrentProcessId()) + "-" +
                                  std::to_string(writes++) + ".tmp";
    std::FILE* file = pv::OpenStream(temporary.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The close comes first in the test, so it runs even after a short write; it can itself fail
    // while flushing buffered bytes, and then path keeps its old content.
    if (std::fclose(file) != 0 || !written ||
        !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

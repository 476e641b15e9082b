/*
 * Keeps one error code per thread and turns codes into Chinese messages. FormatMessageA looks the
 * code up in a fixed table, composes a numbered text for a code the table lacks, and writes the
 * result with a line break into the caller's buffer. When it fails it answers 0 and records the
 * reason with SetLastError, replacing the code held before; success leaves that code alone.
 */
#include "platform/base/wintypes.h"

#include <cstdio>
#include <cstring>

namespace {
// Thread-local, so a failure on one thread cannot replace the code another is about to read.
thread_local DWORD last_error = ERROR_SUCCESS;
}

DWORD GetLastError() {
    return last_error;
}
void SetLastError(DWORD code) {
    last_error = code;
}

namespace {

// The texts of the codes this layer sets, as a Chinese system gives them.
const char* SystemText(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS:
        return "操作成功完成。";
    case ERROR_FILE_NOT_FOUND:
        return "系统找不到指定的文件。";
    case ERROR_PATH_NOT_FOUND:
        return "系统找不到指定的路径。";
    case ERROR_TOO_MANY_OPEN_FILES:
        return "系统无法打开文件。";
    case ERROR_ACCESS_DENIED:
        return "拒绝访问。";
    case ERROR_INVALID_HANDLE:
        return "句柄无效。";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "存储空间不足，无法处理此命令。";
    case ERROR_BAD_FORMAT:
        return "试图加载格式不正确的程序。";
    case ERROR_NOT_SAME_DEVICE:
        return "系统无法将文件移到不同的磁盘驱动器。";
    case ERROR_WRITE_FAULT:
        return "系统无法写入指定的设备。";
    case ERROR_READ_FAULT:
        return "系统无法从指定的设备上读取。";
    case ERROR_GEN_FAILURE:
        return "连到系统上的设备没有发挥作用。";
    case ERROR_SHARING_VIOLATION:
        return "另一个程序正在使用此文件，进程无法访问。";
    case ERROR_FILE_EXISTS:
        return "文件存在。";
    case ERROR_INVALID_PARAMETER:
        return "参数错误。";
    case ERROR_DISK_FULL:
        return "磁盘空间不足。";
    case ERROR_INSUFFICIENT_BUFFER:
        return "传递给系统调用的数据区域太小。";
    case ERROR_INVALID_NAME:
        return "文件名、目录名或卷标语法不正确。";
    case ERROR_MOD_NOT_FOUND:
        return "找不到指定的模块。";
    case ERROR_DIR_NOT_EMPTY:
        return "目录不是空的。";
    case ERROR_ALREADY_EXISTS:
        return "当文件已存在时，无法创建该文件。";
    case ERROR_FILENAME_EXCED_RANGE:
        return "文件名或扩展名太长。";
    default:
        // Null makes FormatMessageA compose a text from the number.
        return nullptr;
    }
}

} // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id, LPSTR buffer,
                     DWORD size, va_list*) {
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || source != nullptr || language_id != 0 ||
        buffer == nullptr) {
        // Here and in the size check below the buffer is left untouched, so a caller must test the
        // answer before reading it.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Declared outside the branch because text may still point into it at the final copy.
    char unknown[48];
    const char* text = SystemText(message_id);
    if (text == nullptr) {
        std::snprintf(unknown, sizeof unknown, "错误 %u。", static_cast<unsigned>(message_id));
        text = unknown;
    }
    // The system's texts end in a line break, as callers that log them expect to trim.
    const std::size_t length = std::strlen(text) + 2;
    // Lengths are in bytes, and the 1 is for the terminator: a text of 10 bytes gives length 12
    // and needs a size of at least 13.
    if (length + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::snprintf(buffer, size, "%s\r\n", text);
    return static_cast<DWORD>(length);
}

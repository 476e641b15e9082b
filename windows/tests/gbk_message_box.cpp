// Shows the launcher's kind of message box: code page 936 text from a narrow literal, through
// MessageBoxA. The exit code is the box's answer, so a reader that pressed OK sees 1.
#include <windows.h>

// Two bytes a character: the literal is in GBK, not in the source's UTF-8.
static_assert(sizeof("更新") == 5, "compile with -fexec-charset=GBK");

int main() {
    return MessageBoxA(nullptr, "更新", "Build", MB_OK | MB_ICONINFORMATION);
}

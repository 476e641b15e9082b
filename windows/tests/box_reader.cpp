// Reads a message box another program shows and answers it, for tests that drive a program
// which asks or warns through MessageBox:
//
//   box-reader [--timeout SECONDS] [--owner] [--run PROGRAM [ARGS...]]
//
// Waits (20 s unless told) for a visible top-level dialog window (class #32770) with an OK
// button -- with --run, one of the started program's own -- and prints, in UTF-8, one a line:
//
//   caption: <the box's caption>
//   text: <its message>
//
// and with --owner "owner: visible", "owner: hidden" or "owner: none" for the window the box
// belongs to, as it is while the box is up (a window that shows only for as long as its box
// does is seen this way, where watching the screen could miss it), then presses its OK button. With
// --run it also waits for the program to end and prints "exit: <its exit code>". Exits 0 when all
// of that happened, 1 otherwise, saying why on stderr. A relative PROGRAM is looked for beside
// box-reader first, as CreateProcess does.
#include <windows.h>

#include "wide_text.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring ClassName(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

// The argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring Quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

struct Search {
    DWORD processId = 0; // 0: any process
    HWND found = nullptr;
};

BOOL CALLBACK ConsiderWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    // The box has the OK button that is pressed; a program's own dialog beside it (the
    // updater's, with its status lines) has none.
    if (!IsWindowVisible(hwnd) || ClassName(hwnd) != L"#32770" || !GetDlgItem(hwnd, IDOK))
        return TRUE;
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (search->processId != 0 && owner != search->processId)
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

// The box's message: its static control with text (the icon is a static without).
BOOL CALLBACK ConsiderChild(HWND hwnd, LPARAM param) {
    auto* text = reinterpret_cast<std::wstring*>(param);
    if (_wcsicmp(ClassName(hwnd).c_str(), L"Static") != 0)
        return TRUE;
    std::wstring t = Text(hwnd);
    if (t.empty())
        return TRUE;
    *text = t;
    return FALSE;
}

int Fail(const char* why) {
    std::fprintf(stderr, "box-reader: %s\n", why);
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    DWORD timeoutMs = 20000;
    int i = 1;
    if (i + 1 < argc && std::wcscmp(argv[i], L"--timeout") == 0) {
        timeoutMs = static_cast<DWORD>(std::wcstoul(argv[i + 1], nullptr, 10) * 1000);
        i += 2;
    }
    const bool owner = i < argc && std::wcscmp(argv[i], L"--owner") == 0;
    if (owner)
        ++i;
    PROCESS_INFORMATION process = {};
    bool run = i < argc && std::wcscmp(argv[i], L"--run") == 0;
    if (run) {
        if (i + 1 >= argc)
            return Fail("--run needs a program");
        std::wstring commandLine;
        for (int a = i + 1; a < argc; ++a)
            commandLine += (commandLine.empty() ? L"" : L" ") + Quote(argv[a]);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process))
            return Fail("cannot start the program");
    } else if (i < argc) {
        return Fail("usage: box-reader [--timeout SECONDS] [--owner] [--run PROGRAM [ARGS...]]");
    }

    // Polled: another process's window gives no event to wait on without a hook in it. The
    // bound is what a slow Wine start needs, not a pace.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    Search search{process.dwProcessId, nullptr};
    std::wstring message;
    for (;;) {
        search.found = nullptr;
        EnumWindows(ConsiderWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            message.clear();
            EnumChildWindows(search.found, ConsiderChild, reinterpret_cast<LPARAM>(&message));
            if (!message.empty())
                break;
        }
        if (run && WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
            return Fail("the program ended without showing a box");
        if (GetTickCount64() >= deadline)
            return Fail("no message box appeared in time");
        Sleep(50);
    }
    std::string out = "caption: " + Utf8(Text(search.found)) + "\ntext: " + Utf8(message) + "\n";
    if (owner) {
        const HWND window = GetWindow(search.found, GW_OWNER);
        out += std::string("owner: ") +
               (!window                   ? "none"
                : IsWindowVisible(window) ? "visible"
                                          : "hidden") +
               "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);

    HWND ok = GetDlgItem(search.found, IDOK);
    if (!PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                      reinterpret_cast<LPARAM>(ok)))
        return Fail("cannot press OK");
    if (!run)
        return 0;
    if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0)
        return Fail("the program did not end after OK");
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("exit: %lu\n", static_cast<unsigned long>(code));
    return 0;
}

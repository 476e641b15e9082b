// A window-subsystem program that only records how it was started: its command line and its
// current directory, in UTF-8, one a line, in a file beside itself named after it with ".args"
// for ".exe" ("Pelluvar.args" when copied as Pelluvar.exe). A program that starts it can then
// be checked for what it passed and where.
#include <windows.h>

#include "wide_text.h"

#include <cstdio>
#include <string>

namespace {

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring CurrentDirectory() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring dir(n, L'\0');
    n = GetCurrentDirectoryW(n, dir.data());
    dir.resize(n);
    return dir;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::wstring out = ModulePath();
    if (out.empty())
        return 2;
    size_t dot = out.find_last_of(L".\\/");
    if (dot != std::wstring::npos && out[dot] == L'.')
        out.resize(dot);
    out += L".args";
    std::string text = Utf8(GetCommandLineW()) + "\n" + Utf8(CurrentDirectory()) + "\n";
    FILE* file = _wfopen(out.c_str(), L"wb");
    if (!file)
        return 3;
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    return fclose(file) == 0 && written ? 0 : 4;
}

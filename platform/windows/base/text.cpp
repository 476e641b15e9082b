// The conversions of platform/base/text.h over the system's own tables for code page 936,
// which Windows has and glibc has not.
#include "platform/base/text.h"

#include "platform/base/errors.h"
#include "platform/windows/system.h"

#include <climits>

namespace pv {
namespace {

constexpr UINT kGbk = 936;

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

int Length(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX))
        throw TextError("text too long to convert");
    return static_cast<int>(size);
}

std::wstring Widen(std::string_view in, UINT codePage, const char* name) {
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), Length(in.size()),
                                      nullptr, 0);
    if (n <= 0)
        throw TextError(std::string("text is not valid ") + name);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), Length(in.size()), wide.data(),
                        n);
    return wide;
}

std::string Narrow(const std::wstring& wide, UINT codePage, const char* name) {
    // UTF-8 takes neither flag; code page 936 must refuse a character it has no bytes for
    // rather than write a question mark in its place.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* used = codePage == CP_UTF8 ? nullptr : &usedDefault;
    const int n = WideCharToMultiByte(codePage, flags, wide.data(), Length(wide.size()), nullptr, 0,
                                      nullptr, used);
    if (n <= 0 || usedDefault)
        throw TextError(std::string("text has no form in ") + name);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), Length(wide.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

} // namespace

std::string GbkToUtf8(std::string_view gbk) {
    // Both code pages write ASCII as ASCII.
    if (IsAscii(gbk))
        return std::string(gbk);
    return Narrow(Widen(gbk, kGbk, "GBK"), CP_UTF8, "UTF-8");
}

std::string Utf8ToGbk(std::string_view utf8) {
    if (IsAscii(utf8))
        return std::string(utf8);
    return Narrow(Widen(utf8, CP_UTF8, "UTF-8"), kGbk, "GBK");
}

} // namespace pv

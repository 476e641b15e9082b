// The INI reader over a file written from the input, asked for one of the settings the programs
// read, through a buffer of the programs' size and through a small one that cuts values. The
// input's first byte picks the setting and the small size; the rest is the file.
#include "platform/win32/kernel/profile.h"
#include "platform/base/text.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <iterator>

namespace {

struct Query {
    const char* section;
    const char* key;
};

// What the updater and the launcher read, and a section and key in code page 936 whose
// trail bytes look like letters ("\x81\x41" and "\x81\x61" are different characters).
constexpr Query kQueries[] = {
    {"server1", "name"},          {"server1", "UpdateIp"},  {"Download", "site1"},
    {"Download", "StallTimeout"}, {"Setup", "TempDir"},     {"Setup", "DigestCache"},
    {"Security", "ManifestKey"},  {"messages", "ErrorMsg"}, {"\x81\x41", "\x81\x61"},
};

std::string Upper(const char* text) {
    std::string s = text;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (pv::IsGbkLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size())
            ++i;
        else if (s[i] >= 'a' && s[i] <= 'z')
            s[i] = static_cast<char>(s[i] - 'a' + 'A');
    }
    return s;
}

// Whether the first n bytes of text are whole characters, read from its start.
bool IsBoundary(const std::string& text, std::size_t n) {
    std::size_t i = 0;
    while (i < n)
        i += pv::IsGbkLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    return i == n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string file = (pvfuzz::ScratchDir() / "fuzz.ini").string();
    if (size == 0)
        return 0;
    const Query& q = kQueries[data[0] % std::size(kQueries)];
    const std::size_t small = 1 + data[0] / std::size(kQueries) % 40;
    pvtest::WriteFile(file, pvfuzz::Bytes(data + 1, size - 1));

    const std::string whole = pv::ReadProfileString(file.c_str(), q.section, q.key, "", 4096);
    const std::string other =
        pv::ReadProfileString(file.c_str(), q.section, q.key, "  \x01 dflt  ", 4096);
    // A key that is there gives its value whatever the default; one that is not gives the
    // default without its trailing blanks.
    pvfuzz::Require(whole == other || (whole.empty() && other == "  \x01 dflt"),
                    "the default stands in only for a missing key", q.key);
    pvfuzz::Require(whole.find('\n') == std::string::npos, "a value ends at its line");
    pvfuzz::Require(pv::ReadProfileString(file.c_str(), Upper(q.section).c_str(),
                                          Upper(q.key).c_str(), "", 4096) == whole,
                    "sections and keys match in any case", q.key);

    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    const DWORD n = GetPrivateProfileStringA(q.section, q.key, "", buffer,
                                             static_cast<DWORD>(small), file.c_str());
    pvfuzz::Require(n < small && buffer[n] == '\0' && buffer[small] == 'x',
                    "the value and its terminator fit the buffer");
    const std::string cut(buffer, n);
    pvfuzz::Require(whole.compare(0, n, cut) == 0, "a cut value is the value's beginning");
    if (whole.size() > small - 1)
        pvfuzz::Require(n + 1 >= small - 1, "a value is cut by one byte at most too many");
    else
        pvfuzz::Require(cut == whole, "a value that fits is whole");
    pvfuzz::Require(IsBoundary(whole, n), "a cut never splits a two-byte character");
    return 0;
}

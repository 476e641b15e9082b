#include "platform/text.h"

#include "platform/errors.h"

#include <cerrno>
#include <iconv.h>

namespace pv {
namespace {

std::string Convert(std::string_view in, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw TextError(std::string("no conversion from ") + from + " to " + to);
    std::string out;
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    std::size_t done = 0;
    for (;;) {
        char* dst = out.data() + done;
        std::size_t dst_left = out.size() - done;
        std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
        done = out.size() - dst_left;
        if (r != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        iconv_close(cd);
        throw TextError(std::string("text is not valid ") + from + " at byte " +
                        std::to_string(in.size() - src_left));
    }
    iconv_close(cd);
    out.resize(done);
    return out;
}

} // namespace

std::string GbkToUtf8(std::string_view gbk) {
    return Convert(gbk, "GBK", "UTF-8");
}
std::string Utf8ToGbk(std::string_view utf8) {
    return Convert(utf8, "UTF-8", "GBK");
}

std::size_t MbFind(std::string_view text, std::string_view what, std::size_t from) {
    if (what.empty())
        return from <= text.size() ? from : std::string::npos;
    // Walk from the start: only the start can tell whether a byte is a lead or a trail byte.
    std::size_t i = 0;
    while (i < from && i < text.size())
        i += (IsGbkLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    for (; i + what.size() <= text.size();) {
        if (text.compare(i, what.size(), what) == 0)
            return i;
        i += (IsGbkLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    }
    return std::string::npos;
}

std::string MbRemoveAll(std::string_view text, std::string_view what) {
    if (what.empty())
        return std::string(text);
    // One walk over the characters, which finds what MbFind would find from each match's end:
    // calling it for every match would walk from the start each time, and a long command
    // line of short matches would take seconds.
    auto step = [&](std::size_t i) -> std::size_t {
        return (IsGbkLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    };
    std::string out;
    std::size_t pos = 0;
    for (std::size_t i = 0; i + what.size() <= text.size();) {
        if (text.compare(i, what.size(), what) != 0) {
            i += step(i);
            continue;
        }
        out.append(text.substr(pos, i - pos));
        pos = i + what.size();
        while (i < pos)
            i += step(i);
    }
    out.append(text.substr(pos));
    return out;
}

std::string MbCut(std::string_view text, std::size_t max_bytes) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t step = IsGbkLead(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + step > max_bytes || i + step > text.size())
            break;
        i += step;
    }
    return std::string(text.substr(0, i));
}

} // namespace pv

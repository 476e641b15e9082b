// The walks over code page 936 text by characters. They need no conversion, so every target
// shares them; the conversions (text.cpp) are each target's own.
#include "platform/base/text.h"

namespace pv {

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

std::string FileStem(std::string_view path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (IsGbkLead(static_cast<unsigned char>(path[i])) && i + 1 < path.size())
            ++i;
        else if (path[i] == '\\' || path[i] == '/')
            start = i + 1;
    }
    std::string_view name = path.substr(start);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return std::string(name);
}

} // namespace pv

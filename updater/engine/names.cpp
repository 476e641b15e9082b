#include "updater/engine/names.h"

#include "platform/base/text.h"

#include <vector>

std::string LocalName(std::string_view name) {
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (pv::IsGbkLead(static_cast<unsigned char>(out[i])) && i + 1 < out.size())
            ++i;
        else if (out[i] == '\\')
            out[i] = '/';
    }
    return out;
}

bool IsContainedName(std::string_view name) {
    std::string path = LocalName(name);
    if (path.empty() || path.front() == '/' || path.back() == '/')
        return false;
    unsigned char first = static_cast<unsigned char>(path[0]);
    bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    if (letter && path.size() >= 2 && path[1] == ':')
        return false;
    // "/" cannot be the second byte of a two-byte character, so splitting here is safe.
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('/', start);
        std::string_view element =
            std::string_view(path).substr(start, end == std::string::npos ? end : end - start);
        if (element == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

namespace {

std::vector<std::string> Elements(std::string_view name) {
    std::vector<std::string> elements;
    const std::string path = LocalName(name);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string element = path.substr(start, end - start);
        if (!element.empty() && element != ".")
            elements.push_back(std::move(element));
        start = end + 1;
    }
    return elements;
}

} // namespace

bool NameIsOrLiesBelow(std::string_view name, std::string_view target) {
    const std::vector<std::string> n = Elements(name), t = Elements(target);
    if (t.empty() || n.size() < t.size())
        return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (!pv::EqualNoCase(n[i], t[i]))
            return false;
    return true;
}

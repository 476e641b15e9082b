#include "updater/engine/names.h"

#include "platform/base/text.h"
#include "product/product.h"

#include <algorithm>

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

namespace {

bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

} // namespace

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), IsControl);
}

std::string ShownName(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        if (IsControl(c)) {
            const auto u = static_cast<unsigned char>(c);
            shown += '<';
            shown += kHex[u >> 4];
            shown += kHex[u & 0xF];
            shown += '>';
        } else {
            shown += c;
        }
    }
    return shown;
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

// The elements of a name as LocalName's separators divide it, without the empty and "." ones
// that stand for no folder, taken one at a time: names are compared for every entry of a
// manifest, and this costs no allocation.
class Elements {
public:
    explicit Elements(std::string_view name) : name_(name) {}
    bool Next(std::string_view& element) {
        while (at_ <= name_.size()) {
            const std::size_t start = at_;
            std::size_t end = start;
            while (end < name_.size() && name_[end] != '/' && name_[end] != '\\')
                end +=
                    pv::IsGbkLead(static_cast<unsigned char>(name_[end])) && end + 1 < name_.size()
                        ? 2
                        : 1;
            end = std::min(end, name_.size());
            at_ = end + 1;
            element = name_.substr(start, end - start);
            if (!element.empty() && element != ".")
                return true;
        }
        return false;
    }

private:
    std::string_view name_;
    std::size_t at_ = 0;
};

} // namespace

bool NameIsOrLiesBelow(std::string_view name, std::string_view target) {
    Elements names(name), targets(target);
    std::string_view n, t;
    bool any = false;
    while (targets.Next(t)) {
        any = true;
        if (!names.Next(n) || !pv::EqualNoCase(n, t))
            return false;
    }
    return any;
}

bool IsUpdaterOwnName(std::string_view name, std::string_view own_ini_name,
                      std::string_view download_folder) {
    return NameIsOrLiesBelow(name, product::kLogName) || NameIsOrLiesBelow(name, own_ini_name) ||
           (!download_folder.empty() && NameIsOrLiesBelow(name, download_folder));
}

#include "product/texts.h"

#include "platform/base/text.h"

namespace texts {

std::string Fill(std::string_view form, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(form.size() + 32);
    const std::string_view* value = values.begin();
    for (std::size_t i = 0; i < form.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(form[i]);
        if (pv::IsGbkLead(c) && i + 1 < form.size()) {
            out += form[i];
            out += form[++i];
        } else if (c == '{' && i + 1 < form.size() && form[i + 1] == '}' && value != values.end()) {
            out += *value++;
            ++i;
        } else {
            out += form[i];
        }
    }
    return out;
}

} // namespace texts

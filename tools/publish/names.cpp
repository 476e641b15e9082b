#include "tools/publish/names.h"

#include "platform/base/ascii.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "product/product.h"
#include "updater/engine/names.h"

#include <cctype>

namespace publish {

std::string CheckManifestName(const std::string& name) {
    if (name.empty()) {
        return "the manifest name is empty";
    }
    // The updater's command line is the update identifier run together with this name, so a
    // leading digit would become part of the identifier.
    const auto first = static_cast<unsigned char>(name[0]);
    if (!std::isalpha(first) && first != '_') {
        return "the manifest name must begin with a letter or \"_\"";
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '_' && c != '-' && c != '.') {
            return "the manifest name may hold only ASCII letters, digits, \"_\", \"-\" and "
                   "\".\": it becomes part of an address without escaping";
        }
    }
    // The updater adds ".xml" itself: "Quenloft.xml" would be served as "Quenloft.xml.xml".
    if (name.size() > 4 && pv::EndsWithNoCase(name, product::kManifestSuffix)) {
        return "the manifest name ends in \"" + name.substr(name.size() - 4) +
               "\", which the updater adds itself; give --name " + name.substr(0, name.size() - 4);
    }
    return {};
}

std::string CheckFileName(const std::string& name) {
    if (HasControl(name)) {
        return "the name holds a control character";
    }
    if (name.find('\\') != std::string::npos) {
        return "the name holds \"\\\", which clients take for a folder separator";
    }
    std::string narrow;
    try {
        narrow = pv::Utf8ToGbk(name);
    } catch (const pv::TextError&) {
        return "the name cannot be written in code page 936";
    }
    if (narrow.size() > kLongestName) {
        return "the name is " + std::to_string(narrow.size()) +
               " bytes long in code page 936; clients hold at most " + std::to_string(kLongestName);
    }
    // Judged by the clients' own rule: one entry they refuse fails every client's whole check.
    if (!IsContainedName(narrow)) {
        return "clients refuse it as a name outside their folder (a letter and \":\" at its "
               "start name a drive)";
    }
    return {};
}

} // namespace publish

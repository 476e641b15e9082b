/*
 * Decides which names a setup can be built with. Each check returns a sentence for the first rule
 * broken, or an empty string when the name passes, so callers test for emptiness. The clash test
 * folds its own constants but compares them with the argument as given, which must have gone
 * through the folding here first.
 */
#include "tools/publish/installer_names.h"

#include "platform/base/ascii.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "product/product.h"
#include "updater/engine/names.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace publish {

const std::vector<std::string>& UpdaterFiles() {
    static const std::vector<std::string> files = {
        product::kLogName, pv::FileStem(product::kUpdaterExe) + product::kOwnCopyExtension};
    return files;
}

std::string Folded(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), pv::AsciiLower);
    return name;
}

std::string CheckWindowsName(const std::string& name) {
    if (name.find_first_of("<>:\"|?*") != std::string::npos) {
        return "the name holds one of <>:\"|?*, which Windows names cannot";
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        // The last part has no slash after it, so npos is cut to the size; start then passes the
        // size and ends the loop.
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        if (part.ends_with('.') || part.ends_with(' ')) {
            return "\"" + part + "\" ends in a dot or a blank, which Windows drops";
        }
        // The stem ends at the first dot and loses its trailing blanks, so "Aux.tar.gz" gives
        // "aux" and "con .txt" gives "con": an extension does not hide a device.
        std::string stem = Folded(part.substr(0, part.find('.')));
        while (stem.ends_with(' ')) {
            stem.pop_back();
        }
        static const std::set<std::string> devices = {"con", "prn", "aux", "nul"};
        // COM1 to COM9 and LPT1 to LPT9 match; "com0" and "com10" pass.
        const bool numbered = stem.size() == 4 &&
                              (stem.starts_with("com") || stem.starts_with("lpt")) &&
                              stem[3] >= '1' && stem[3] <= '9';
        if (devices.contains(stem) || numbered) {
            return "\"" + part + "\" names a device on Windows";
        }
        start = end + 1;
    }
    return {};
}

std::string CheckSetupName(const std::string& name) {
    if (name.empty() || name.size() > 64) {
        return "the name must be 1 to 64 characters long";
    }
    // The cast matters because isalpha is undefined for a negative char, which a UTF-8 byte can
    // be.
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) {
        return "the name must begin with an ASCII letter";
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            return "the name may hold only ASCII letters, digits, \"_\", \"-\" and \".\": it "
                   "names a folder and a registry key";
        }
    }
    return {};
}

std::string CheckTitle(const std::string& title) {
    if (title.empty()) {
        return "the title is empty";
    }
    if (HasControl(title)) {
        return "the title holds a control character";
    }
    std::string narrow;
    try {
        // The length limit counts converted bytes, not UTF-8 ones: 32 Chinese characters of two
        // bytes each just fit.
        narrow = pv::Utf8ToGbk(title);
    } catch (const pv::TextError&) {
        return "the title cannot be written in code page 936";
    }
    if (narrow.size() > 64) {
        return "the title is longer than 64 bytes in code page 936";
    }
    // It names the shortcuts and their Start-menu folder.
    if (title.find_first_of("\\/<>:\"|?*") != std::string::npos) {
        return "the title holds one of \\/<>:\"|?*, which a shortcut's name cannot";
    }
    if (title.front() == ' ' || title.back() == ' ' || title.back() == '.') {
        return "the title begins or ends with a blank, or ends with a dot";
    }
    return {};
}

bool MadeByTheSetup(const std::string& folded) {
    // The slash added below limits the prefix test to what lies inside the folder; a sibling whose
    // name merely begins the same does not match.
    const std::string download = Folded(product::kDefaultTempFolder);
    return folded == Folded(kUninstaller) || folded == download ||
           folded.starts_with(download + "/") ||
           std::any_of(UpdaterFiles().begin(), UpdaterFiles().end(),
                       [&](const std::string& f) { return folded == Folded(f); });
}

} // namespace publish

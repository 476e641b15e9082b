#include "updater/engine/check/manifest_stamp.h"

#include "format/decimal.h"
#include "platform/base/errors.h"
#include "platform/win32/kernel/files.h"
#include "updater/engine/digest.h"
#include "updater/engine/whole_file.h"

#include <cstdint>

namespace {

constexpr char kMagic[] = "PelluvarManifestSerials 1\n";
// The first word of a line that says a name's manifest carried it: no serial, so that an updater
// before names passes over the line.
constexpr std::string_view kNamedWord = "named";

} // namespace

SeenSerials::SeenSerials(std::string path) : path_(std::move(path)) {
    std::string text;
    if (!ReadWholeFile(path_, text))
        return;
    // The last line vouches for everything before it: a cut or changed file has seen nothing.
    const std::size_t last = text.rfind("end ");
    if (last == std::string::npos || text.compare(0, sizeof kMagic - 1, kMagic) != 0 ||
        text.compare(last, std::string::npos, "end " + Md5TextOf(text.substr(0, last)) + "\n") != 0)
        return;
    text_ = text.substr(0, last);
}

template <class Visit> void SeenSerials::ForEachLine(Visit visit) const {
    // One line a name, "<serial> <name>", after the first.
    std::size_t at = sizeof kMagic - 1;
    while (at < text_.size()) {
        const std::size_t end = text_.find('\n', at);
        if (end == std::string::npos)
            break;
        const std::string_view line(text_.data() + at, end - at);
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos)
            visit(line, line.substr(0, space), line.substr(space + 1));
        at = end + 1;
    }
}

bool SeenSerials::Get(const std::string& name, std::uint64_t& serial) const {
    // The last line of a name counts.
    bool found = false;
    ForEachLine([&](std::string_view, std::string_view number, std::string_view of) {
        std::uint64_t value = 0;
        if (of == name && ReadDecimal(number, UINT64_MAX, value) == Decimal::Read) {
            serial = value;
            found = true;
        }
    });
    return found;
}

bool SeenSerials::Named(const std::string& name) const {
    bool named = false;
    ForEachLine([&](std::string_view, std::string_view word, std::string_view of) {
        named = named || (word == kNamedWord && of == name);
    });
    return named;
}

bool SeenSerials::Record(const std::string& name, std::uint64_t serial, bool named) {
    if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
        return false;
    named = named || Named(name);
    // Rewritten with the lines of each name together, this one's last.
    std::string body = kMagic;
    ForEachLine([&](std::string_view line, std::string_view, std::string_view of) {
        if (of != name)
            body.append(line).append("\n");
    });
    body += std::to_string(serial) + " " + name + "\n";
    if (named)
        body.append(kNamedWord).append(" ").append(name).append("\n");
    const std::string text = body + "end " + Md5TextOf(body) + "\n";
    if (!ReplaceWholeFile(path_, text))
        return false;
    text_ = body;
    return true;
}

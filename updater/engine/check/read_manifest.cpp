#include "updater/engine/check/read_manifest.h"

#include "format/decimal.h"
#include "format/manifest.h"
#include "format/server.h"
#include "platform/services/xml.h"
#include "updater/engine/digest.h"
#include "updater/engine/failure.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

void ReadText(const pv::XmlNode& node, const char* name, std::string& value) {
    if (!node.GetAttribute(name, value))
        throw std::runtime_error(std::string("a file entry has no ") + name);
}

// An unsigned 32-bit decimal, blanks around the digits allowed; nothing else converts.
void ReadSize(const pv::XmlNode& node, const char* name, std::uint32_t& value) {
    std::string text;
    ReadText(node, name, text);
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    if (begin == std::string::npos)
        throw std::runtime_error(std::string("empty ") + name);
    switch (ReadDecimal(std::string_view(text).substr(begin, end - begin + 1), value)) {
    case Decimal::Read:
        return;
    case Decimal::NotANumber:
        throw std::runtime_error(std::string("not a size: ") + name);
    case Decimal::TooLarge:
        throw std::runtime_error(std::string("size too large: ") + name);
    }
}

// The items of a `patches` attribute that read; any other is left out.
std::vector<ManifestPatch> ReadPatches(const pv::XmlNode& node) {
    std::vector<ManifestPatch> patches;
    std::string text;
    try {
        if (!node.GetAttribute(kPatchesAttribute, text))
            return patches;
    } catch (const std::runtime_error&) {
        return patches; // not code page 936 text: no patch is read from it
    }
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        const std::string_view item(text.data() + at, end - at);
        at = end;
        const std::size_t colon = item.find(kPatchSizeMark);
        if (colon == std::string_view::npos || !IsDigestText(item.substr(0, colon)))
            continue;
        std::uint32_t size = 0;
        if (ReadDecimal(item.substr(colon + 1), size) != Decimal::Read || size == 0)
            continue;
        patches.push_back({std::string(item.substr(0, colon)), size});
    }
    return patches;
}

// Whether the `package` attribute names the address of the md5's content. Only that address is
// ever taken: a manifest may not send the updater anywhere else.
bool ReadsContentAddress(const pv::XmlNode& node, const std::string& md5) {
    std::string address;
    try {
        return IsDigestText(md5) && node.GetAttribute(kPackageAttribute, address) &&
               address == ContentPath(md5);
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace

ManifestContents ReadManifest(std::string_view bytes) {
    // An entry as the publisher writes it is an element with up to six attributes; the rest is
    // room for the root, its file lists and what they may hold besides.
    constexpr std::size_t kMaxNodes = (kManifestMaxEntries + 64) * 7;
    std::unique_ptr<pv::XmlDocument> document;
    try {
        document = pv::XmlDocument::Parse(bytes, kMaxNodes);
    } catch (const pv::XmlTooLarge&) {
        throw UpdateFailure("",
                            "more than " + std::to_string(kMaxNodes) +
                                " nodes, more than a manifest of " +
                                std::to_string(kManifestMaxEntries) + " entries holds",
                            {});
    }
    if (!document)
        throw UpdateFailure("", "not XML", {});
    ManifestContents contents;
    StampReading stamp = ReadManifestStamp(*document);
    contents.stamp = std::move(stamp.stamp);
    contents.stamp_error = std::move(stamp.why);
    const std::vector<pv::XmlNode> nodes = document->SelectNodes(kManifestEntriesPath);
    if (nodes.size() > kManifestMaxEntries)
        throw UpdateFailure("", "more than " + std::to_string(kManifestMaxEntries) + " entries",
                            {});
    contents.entries.reserve(nodes.size());
    // One entry read over the last, so that an entry that fails keeps the values it did not
    // replace, and names the file read last.
    ManifestEntry entry;
    for (const pv::XmlNode& node : nodes) {
        try {
            if (!node.IsElement())
                throw std::runtime_error("not an element");
            ReadText(node, kFilenameAttribute, entry.filename);
            ReadSize(node, kFilesizeAttribute, entry.filesize);
            ReadText(node, kFileversionAttribute, entry.fileversion);
            ReadText(node, kMd5Attribute, entry.md5);
            entry.patches = ReadPatches(node);
            entry.content_addressed = ReadsContentAddress(node, entry.md5);
        } catch (const std::runtime_error& e) {
            contents.unreadable = entry;
            contents.unreadable_why = e.what();
            break;
        }
        contents.entries.push_back(entry);
    }
    return contents;
}

/*
 * Turns the publisher's file entries into the manifest text, taking element and attribute names
 * from the shared format constants so that writer and reader agree on them. ManifestXml streams
 * the root, its stamps and the entries in one pass and returns the whole text, which the caller
 * signs and stores as it stands.
 */
#include "tools/publish/manifest_xml.h"

#include "format/manifest.h"
#include "format/server.h"
#include "format/stamp.h"

#include <sstream>

namespace publish {
namespace {

constexpr char kDeclaration[] = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// Single quotes pass unchanged, which is enough because the attributes here are delimited by
// double quotes. The bytes of multi-byte UTF-8 characters never equal one of the four cases, so
// they pass through whole.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string ManifestXml(const std::vector<ManifestFile>& files, const std::string& name,
                        std::uint64_t serial, const std::string& expires) {
    std::ostringstream xml;
    xml << kDeclaration << "\n<" << kManifestElement;
    if (!name.empty())
        xml << ' ' << kNameAttribute << "=\"" << Escape(name) << '"';
    if (serial != 0)
        xml << ' ' << kSerialAttribute << "=\"" << serial << '"';
    if (!expires.empty())
        xml << ' ' << kExpiresAttribute << "=\"" << Escape(expires) << '"';
    xml << ">\n  <" << kFileListElement << ">\n";
    for (const auto& f : files) {
        xml << "    <" << kFileElement << ' ' << kFilenameAttribute << "=\"" << Escape(f.filename)
            << "\" " << kFilesizeAttribute << "=\"" << f.filesize << "\" " << kFileversionAttribute
            << "=\"" << Escape(f.fileversion) << "\" " << kMd5Attribute << "=\"" << f.md5 << '"';
        // The address is derived from the file's digest, so entries with the same content name the
        // same package.
        if (f.content_addressed)
            xml << ' ' << kPackageAttribute << "=\"" << ContentPath(f.md5) << '"';
        if (!f.patches.empty()) {
            xml << ' ' << kPatchesAttribute << "=\"";
            // The blank goes before each item but the first, so the list neither starts nor ends
            // with one.
            for (std::size_t i = 0; i < f.patches.size(); ++i)
                xml << (i == 0 ? "" : " ") << f.patches[i].from_md5 << kPatchSizeMark
                    << f.patches[i].size;
            xml << '"';
        }
        xml << "/>\n";
    }
    xml << "  </" << kFileListElement << ">\n</" << kManifestElement << ">\n";
    return xml.str();
}

} // namespace publish

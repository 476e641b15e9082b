/*
 * Builds the manifest as one string in memory: the declaration, a root that carries only the
 * stamps it was given, then one self-closing element per file, in the caller's order. Names,
 * versions and the expiry pass through Escape on their way into attributes, while numbers and
 * digests go in as they are.
 */
#include "tools/publish/manifest.h"

#include "updater/engine/check/manifest_stamp.h"
#include "updater/engine/package.h"

#include <sstream>

namespace publish {
namespace {

constexpr char kDeclaration[] = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// Looks at each input character once, so the ampersand of an entity just added is not escaped
// again: R&D becomes R&amp;D.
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
    xml << kDeclaration << "\n<manifest";
    if (!name.empty())
        xml << ' ' << kNameAttribute << "=\"" << Escape(name) << '"';
    if (serial != 0)
        xml << ' ' << kSerialAttribute << "=\"" << serial << '"';
    if (!expires.empty())
        xml << ' ' << kExpiresAttribute << "=\"" << Escape(expires) << '"';
    xml << ">\n  <filelist>\n";
    for (const auto& f : files) {
        xml << "    <file filename=\"" << Escape(f.filename) << "\" filesize=\"" << f.filesize
            << "\" fileversion=\"" << Escape(f.fileversion) << "\" md5=\"" << f.md5 << '"';
        if (f.content_addressed)
            xml << " package=\"" << ContentPath(f.md5) << '"';
        // Two patches, from aa with 10 bytes and from bb with 20, give patches="aa:10 bb:20"; with
        // none, the attribute is left out.
        if (!f.patches.empty()) {
            xml << " patches=\"";
            for (std::size_t i = 0; i < f.patches.size(); ++i)
                xml << (i == 0 ? "" : " ") << f.patches[i].from_md5 << ':' << f.patches[i].size;
            xml << '"';
        }
        xml << "/>\n";
    }
    xml << "  </filelist>\n</manifest>\n";
    return xml.str();
}

} // namespace publish

#include "tools/publish/manifest.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace publish {
namespace {

constexpr char kDeclaration[] = R"(<?xml version="1.0" encoding="UTF-8"?>)";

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

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        out += text.substr(0, amp);
        if (amp == std::string_view::npos) {
            break;
        }
        text.remove_prefix(amp);
        static const std::pair<std::string_view, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
        bool known = false;
        for (const auto& [entity, c] : kEntities) {
            if (text.starts_with(entity)) {
                out += c;
                text.remove_prefix(entity.size());
                known = true;
                break;
            }
        }
        if (!known) {
            return std::nullopt;
        }
    }
    return out;
}

// One attribute, name="value", at the front of rest; rest moves past it.
std::optional<std::string> TakeAttribute(std::string_view& rest, std::string_view name) {
    const std::string prefix = " " + std::string(name) + "=\"";
    if (!rest.starts_with(prefix)) {
        return std::nullopt;
    }
    rest.remove_prefix(prefix.size());
    const std::size_t end = rest.find('"');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    auto value = Unescape(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    return value;
}

} // namespace

std::string ManifestXml(const std::vector<ManifestFile>& files) {
    std::ostringstream xml;
    xml << kDeclaration << "\n<manifest>\n  <filelist>\n";
    for (const auto& f : files) {
        xml << "    <file filename=\"" << Escape(f.filename) << "\" filesize=\"" << f.filesize
            << "\" fileversion=\"" << Escape(f.fileversion) << "\" md5=\"" << f.md5 << "\"/>\n";
    }
    xml << "  </filelist>\n</manifest>\n";
    return xml.str();
}

std::optional<std::vector<ManifestFile>> ReadOwnManifest(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    if (lines.size() < 5 || lines[0] != kDeclaration || lines[1] != "<manifest>" ||
        lines[2] != "  <filelist>" || lines[lines.size() - 2] != "  </filelist>" ||
        lines.back() != "</manifest>") {
        return std::nullopt;
    }
    std::vector<ManifestFile> files;
    for (std::size_t i = 3; i + 2 < lines.size(); ++i) {
        std::string_view rest = lines[i];
        constexpr std::string_view kOpen = "    <file";
        if (!rest.starts_with(kOpen)) {
            return std::nullopt;
        }
        rest.remove_prefix(kOpen.size());
        ManifestFile file;
        auto filename = TakeAttribute(rest, "filename");
        auto filesize = TakeAttribute(rest, "filesize");
        auto fileversion = TakeAttribute(rest, "fileversion");
        auto md5 = TakeAttribute(rest, "md5");
        if (!filename || !filesize || !fileversion || !md5 || rest != "/>") {
            return std::nullopt;
        }
        const char* end = filesize->data() + filesize->size();
        if (std::from_chars(filesize->data(), end, file.filesize).ptr != end) {
            return std::nullopt;
        }
        file.filename = std::move(*filename);
        file.fileversion = std::move(*fileversion);
        file.md5 = std::move(*md5);
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace publish

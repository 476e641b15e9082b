#pragma once
// The tree an ordinary static web server serves to the updater, and the publisher's own files
// beside what it serves, at the addresses of format/server.h:
//
//   SERVER_ROOT/update1916/xml/NAME.xml           the manifest, its root stamped with a
//                                                 serial one higher than the one it replaces
//   SERVER_ROOT/update1916/xml/NAME.xml.sig       its signature, when signed
//   SERVER_ROOT/update1916/7Zip/<filename>.tl     one package per file, folders mirrored
//   SERVER_ROOT/update1916/content/<md5>.tl       every package again, at an address that
//                                                 names its content and never changes
//                                                 (tools/publish/content_addresses.h)
//   SERVER_ROOT/update1916/patch/, history/       patches from older versions, and the
//                                                 copies of those versions they are made from
//                                                 (tools/publish/patches.h, kept_versions.h)
//   SERVER_ROOT/update1916/.manifests/            the manifests replaced, for their players
//                                                 (tools/publish/kept_manifests.h)
//   SERVER_ROOT/update1916/.publish.record, .publish.lock   the publisher's own
//
// The updater asks for "<base>xml/NAME.xml" and "<base>7Zip//<filename>.tl", where <base> is
// "http://<site>/update1916/"; a static server maps the doubled slash to the one folder.
#include <filesystem>
#include <string>

namespace publish {

struct ServedTree {
    explicit ServedTree(const std::filesystem::path& server_root);

    std::filesystem::path Manifest(const std::string& name) const;  // xml/NAME.xml
    std::filesystem::path Signature(const std::string& name) const; // xml/NAME.xml.sig
    std::filesystem::path Package(const std::string& file) const;   // 7Zip/FILE.tl

    std::filesystem::path root; // SERVER_ROOT/update1916
    std::filesystem::path manifests;
    std::filesystem::path packages;
    std::filesystem::path content;
    std::filesystem::path patches;
    std::filesystem::path history;
    std::filesystem::path kept_manifests;
    std::filesystem::path record;
    std::filesystem::path lock;
};

// Creates folder and the folders above it. A file where one of them should be stops the
// publish with a message that names it, where the library's own would only say "Not a
// directory". Throws PublishFailure.
void MakeFolders(const std::filesystem::path& folder);

// Removes the folders below root that are empty, or emptied by removing those below them.
void RemoveEmptyFolders(const std::filesystem::path& root);

// Writes bytes to path and makes them durable, so that a rename after it leaves the old file
// or the whole new one. Throws PublishFailure.
void WriteDurably(const std::filesystem::path& path, const std::string& bytes);

} // namespace publish

#pragma once
// The publisher's record of what each package holds, so that a publish where nothing changed
// reads every client file once for its digest and decodes no package, and so that a file
// that only moved is served from a copy of its old package instead of being compressed again.
//
// It lies at SERVER_ROOT/update1916/.publish.record, is written only under the tree lock and
// read by nobody else: clients never ask for it, and a tree without it is simply slower to
// publish once. Each line says which source (size and digest) one package decodes to.
//
// What it trusts: an entry stands only while its package is the very file the publisher
// wrote or checked, with the same inode, size, and modification and change times to the
// nanosecond. Whatever writes to the file, replaces it, links it or sets its times moves the
// change time (which no program can set back), so such a package is decoded and checked
// again before it is kept. It does not guard against a changed system clock set back to the
// nanosecond, nor against writes to the disk below the file system.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace publish {

struct PackageIdentity {
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const PackageIdentity&) const = default;
};

// The identity of the file at path, or none when there is no regular file there.
std::optional<PackageIdentity> IdentityOf(const std::filesystem::path& path);

struct RecordEntry {
    std::uint64_t size = 0; // of the source
    std::string md5;        // digest text of the source
    PackageIdentity package;
};

class PackageRecord {
public:
    // The record at path; empty when there is none or it cannot be read, which only costs a
    // slower publish.
    static PackageRecord Read(const std::filesystem::path& path);

    // The entry of the package called name ("data/cards.pak" for 7Zip/data/cards.pak.tl) at
    // path, when that file is still the one it describes.
    const RecordEntry* Trusted(const std::string& name, const std::filesystem::path& path) const;

    // The name of a package under packages that holds a source of this size and digest and
    // is still the file its entry describes, or none.
    std::optional<std::string> WithContent(std::uint64_t size, const std::string& md5,
                                           const std::filesystem::path& packages) const;

    bool HasSize(std::uint64_t size) const;

    void Set(const std::string& name, RecordEntry entry);

    // The record as its file holds it, with only the entries whose package under packages is
    // still the file they describe.
    std::string Text(const std::filesystem::path& packages) const;

private:
    std::map<std::string, RecordEntry> entries_;
    std::multimap<std::uint64_t, std::string> by_size_; // names of entries_ by source size
};

} // namespace publish

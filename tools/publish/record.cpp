/*
 * Remembers between runs which source each package decodes to, as a header line and one line of
 * text per package. Reading fills two maps, one by name and one by source size, and both lookups
 * compare the stored identity with the file as it lies now before they give an entry out. Writing
 * drops the entries that no longer match. An identity has to be taken after the package's last
 * rename, since a rename moves the change time and the entry would not match again.
 */
#include "tools/publish/record.h"

#include "format/decimal.h"
#include "format/server.h"
#include "updater/engine/digest.h"

#include <fstream>
#include <iterator>
#include <string_view>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace publish {
namespace {

// Read compares the whole first line with this, so a record under another header counts as empty
// and its lines are never parsed.
constexpr char kHeader[] = "pelluvar-publish package record 1";

// The next space-separated field of line as a number.
template <typename T> bool TakeNumber(std::string_view& line, T& value) {
    const std::size_t end = line.find(' ');
    // A number must have a space after it, so one that ends the line fails. On failure the line is
    // left as it was.
    if (end == std::string_view::npos || ReadDecimal(line.substr(0, end), value) != Decimal::Read) {
        return false;
    }
    line.remove_prefix(end + 1);
    return true;
}

// "MD5 SIZE INODE PACKAGE_SIZE MODIFIED_NS CHANGED_NS NAME"; the name runs to the line's end,
// as it may hold spaces but never a control character.
bool ParseLine(std::string_view line, std::string& name, RecordEntry& entry) {
    // 32 characters of digest and one space make the 33 that are cut off below.
    if (line.size() < 33 || line[32] != ' ' || !IsDigestText(line.substr(0, 32))) {
        return false;
    }
    entry.md5 = std::string(line.substr(0, 32));
    line.remove_prefix(33);
    PackageIdentity& id = entry.package;
    // The order of these fields must stay the one Text writes. The name is what remains after the
    // last number, and an empty one fails the line.
    if (!TakeNumber(line, entry.size) || !TakeNumber(line, id.inode) ||
        !TakeNumber(line, id.size) || !TakeNumber(line, id.modified_ns) ||
        !TakeNumber(line, id.changed_ns) || line.empty()) {
        return false;
    }
    name = std::string(line);
    return true;
}

} // namespace

std::optional<PackageIdentity> IdentityOf(const fs::path& path) {
    // stat follows symbolic links, so a link to a regular file gives the identity of its target.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    auto ns = [](const timespec& t) {
        // 5 seconds and 20 nanoseconds give 5000000020; the cast comes first so that the product
        // is computed in 64 bits.
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return PackageIdentity{static_cast<std::uint64_t>(st.st_ino),
                           static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

PackageRecord PackageRecord::Read(const fs::path& path) {
    PackageRecord record;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        return record;
    }
    while (std::getline(in, line)) {
        std::string name;
        RecordEntry entry;
        // A broken line costs only its own entry, and of two lines with one name the later stands.
        if (ParseLine(line, name, entry)) {
            record.Set(name, std::move(entry));
        }
    }
    return record;
}

const RecordEntry* PackageRecord::Trusted(const std::string& name, const fs::path& path) const {
    const auto it = entries_.find(name);
    if (it == entries_.end()) {
        return nullptr;
    }
    const std::optional<PackageIdentity> now = IdentityOf(path);
    return now && *now == it->second.package ? &it->second : nullptr;
}

std::optional<std::string> PackageRecord::WithContent(std::uint64_t size, const std::string& md5,
                                                      const fs::path& packages) const {
    // The size narrows the search before any digest is compared, and the disk is asked only when
    // both agree. Set keeps the names in both maps the same, so at() finds each of them.
    const auto [first, last] = by_size_.equal_range(size);
    for (auto it = first; it != last; ++it) {
        const RecordEntry& entry = entries_.at(it->second);
        if (entry.md5 == md5 && Trusted(it->second, packages / PackageFileName(it->second))) {
            return it->second;
        }
    }
    return std::nullopt;
}

// Looks at the stored sizes alone and not at the disk, so WithContent may still find nothing after
// a true.
bool PackageRecord::HasSize(std::uint64_t size) const {
    return by_size_.contains(size);
}

void PackageRecord::Set(const std::string& name, RecordEntry entry) {
    // The pair under the old size goes first: a file that grew from 100 to 200 bytes would
    // otherwise be listed under both.
    if (const auto old = entries_.find(name); old != entries_.end()) {
        const auto [first, last] = by_size_.equal_range(old->second.size);
        for (auto it = first; it != last; ++it) {
            if (it->second == name) {
                by_size_.erase(it);
                break;
            }
        }
    }
    by_size_.emplace(entry.size, name);
    entries_[name] = std::move(entry);
}

std::string PackageRecord::Text(const fs::path& packages) const {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& [name, entry] : entries_) {
        if (!Trusted(name, packages / PackageFileName(name))) {
            continue;
        }
        const PackageIdentity& id = entry.package;
        text += entry.md5 + " " + std::to_string(entry.size) + " " + std::to_string(id.inode) +
                " " + std::to_string(id.size) + " " + std::to_string(id.modified_ns) + " " +
                std::to_string(id.changed_ns) + " " + name + "\n";
    }
    return text;
}

} // namespace publish

#include "updater/engine/fetch/kept_package.h"

#include "format/decimal.h"
#include "platform/base/ascii.h"
#include "platform/win32/kernel/file_helpers.h"
#include "platform/win32/kernel/files.h"
#include "updater/engine/whole_file.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace {

constexpr char kBytesSuffix[] = ".part";
constexpr char kIdSuffix[] = ".part.id";

// A path as it compares: one separator, ASCII letters in one case.
std::string Comparable(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::transform(path.begin(), path.end(), path.begin(), pv::AsciiLower);
    return path;
}

// An opaque tag of HTTP's entity tags: printable ASCII without blanks or quotes, in quotes.
bool IsStrongEntityTag(const std::string& tag) {
    if (tag.size() < 2 || tag.size() > KeptPackage::kLongestIdentity || tag.front() != '"' ||
        tag.back() != '"')
        return false;
    return std::all_of(tag.begin() + 1, tag.end() - 1,
                       [](char c) { return c > 0x20 && c < 0x7F && c != '"'; });
}

// A date as HTTP writes one ("Sun, 06 Nov 1994 08:49:37 GMT", or one of its older forms):
// printable ASCII that neither starts nor ends with a blank, with no quote, no longer than
// any of the forms.
bool IsHttpDate(const std::string& date) {
    constexpr std::size_t kLongestDate = 64;
    if (date.empty() || date.size() > kLongestDate || date.front() == ' ' || date.back() == ' ')
        return false;
    return std::all_of(date.begin(), date.end(),
                       [](char c) { return c >= 0x20 && c < 0x7F && c != '"'; });
}

} // namespace

std::string KeptPackage::IdentityOf(const std::string& etag, const std::string& last_modified) {
    if (IsStrongEntityTag(etag))
        return etag;
    if (IsHttpDate(last_modified))
        return last_modified;
    return "";
}

bool KeptPackage::IsIdentity(const std::string& identity) {
    return IsStrongEntityTag(identity) || IsHttpDate(identity);
}

KeptPackage::KeptPackage(const std::string& temporary)
    : bytes_path_(temporary + kBytesSuffix), id_path_(temporary + kIdSuffix) {}

KeptPackage::~KeptPackage() {
    Close();
}

KeptPackage::Kept KeptPackage::Read() const {
    Kept kept;
    std::string text;
    pv::FileIdentity bytes;
    if (!ReadWholeFile(id_path_, text) || !pv::GetFileIdentity(bytes_path_, bytes))
        return {};
    const std::size_t line = text.find('\n');
    if (line == std::string::npos)
        return {};
    kept.identity = text.substr(0, line);
    // The length's line, as Begin writes it: digits and the line's end.
    std::string_view length = std::string_view(text).substr(line + 1);
    if (length.ends_with('\n'))
        length.remove_suffix(1);
    kept.size = bytes.size;
    if (ReadDecimal(length, kept.length) != Decimal::Read || !IsIdentity(kept.identity) ||
        kept.size == 0 || kept.size >= kept.length)
        return {};
    return kept;
}

bool KeptPackage::ReadBytes(std::uint64_t size,
                            const std::function<void(const char*, std::size_t)>& sink) const {
    std::FILE* in = pv::OpenStream(bytes_path_.c_str(), "rb");
    if (!in)
        return false;
    char piece[64 * 1024];
    while (size > 0) {
        const std::size_t n = std::fread(piece, 1, std::min<std::uint64_t>(size, sizeof piece), in);
        if (n == 0)
            break;
        sink(piece, n);
        size -= n;
    }
    std::fclose(in);
    return size == 0;
}

void KeptPackage::Begin(const std::string& identity, std::uint64_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked();
    if (dropped_)
        return;
    if (!IsIdentity(identity) ||
        !ReplaceWholeFile(id_path_, identity + "\n" + std::to_string(length) + "\n")) {
        RemoveLocked();
        return;
    }
    file_ = pv::OpenStream(bytes_path_.c_str(), "wb");
    if (!file_)
        RemoveLocked();
}

void KeptPackage::Continue(std::uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked();
    if (dropped_)
        return;
    // A transfer that went on from a later byte in this run (one at another address) kept more
    // than this answer continues: appended after it, the rest would stand at the wrong place.
    file_ = pv::OpenStream(bytes_path_.c_str(), "ab");
    if (!file_ || !pv::TruncateStream(file_, size))
        RemoveLocked();
}

void KeptPackage::Append(const void* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A disk that cannot take the bytes now is no better for the next ones.
    if (file_ && std::fwrite(data, 1, size, file_) != size) {
        RemoveLocked();
        dropped_ = true;
    }
}

bool KeptPackage::Keeping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_ != nullptr;
}

void KeptPackage::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseLocked();
}

void KeptPackage::Remove() {
    std::lock_guard<std::mutex> lock(mutex_);
    RemoveLocked();
}

void KeptPackage::Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    RemoveLocked();
    dropped_ = true;
}

void KeptPackage::CloseLocked() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void KeptPackage::RemoveLocked() {
    CloseLocked();
    DeleteFileA(bytes_path_.c_str());
    DeleteFileA(id_path_.c_str());
}

void KeptPackage::RemoveStale(const std::string& folder,
                              const std::vector<std::string>& temporaries, std::int64_t now_ns) {
    std::set<std::string> wanted;
    for (const std::string& temporary : temporaries)
        wanted.insert(Comparable(temporary));
    constexpr std::int64_t kDayNs = 24LL * 3600 * 1000 * 1000 * 1000;
    for (const std::string& path : pv::FilesBelow(folder)) {
        std::string base;
        if (path.ends_with(kIdSuffix))
            base = path.substr(0, path.size() - (sizeof kIdSuffix - 1));
        else if (path.ends_with(kBytesSuffix))
            base = path.substr(0, path.size() - (sizeof kBytesSuffix - 1));
        else
            continue;
        pv::FileIdentity identity;
        const bool old = pv::GetFileIdentity(path, identity) &&
                         now_ns - identity.modified_ns > kDaysKept * kDayNs;
        if (old || wanted.count(Comparable(base)) == 0)
            DeleteFileA(path.c_str());
    }
}

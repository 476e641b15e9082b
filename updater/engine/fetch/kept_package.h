#pragma once
// The received bytes of a large package, kept beside its temporary file (NAME.dtm.part) with
// what names that version of the package on the server (NAME.dtm.part.id: the ETag, else the
// Last-Modified date, then the package's length), so that a later run, or a retry in this one,
// asks for the rest alone. A package that arrives whole removes both. Keeping is never worth a
// failure: when the disk cannot take the bytes, or the decoded file beside them, the transfer
// goes on without keeping them.
//
// Threads: the transfer's thread keeps the bytes; Drop may come from any thread (the one that
// decodes the package, short of room).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class KeptPackage {
public:
    // Smaller packages are fetched again whole: their bytes cost less than keeping them.
    static constexpr std::uint64_t kSmallest = 1u << 20;
    // Kept bytes older than this are removed at the start of a download pass.
    static constexpr std::int64_t kDaysKept = 7;
    // The longest name of a version that is kept and sent back in If-Range.
    static constexpr std::size_t kLongestIdentity = 256;

    // What names the version of an answer for a later If-Range, from its ETag and its
    // Last-Modified header: the ETag when it is strong and well formed, else the date when it
    // is one; empty when neither is. A name that a server may refuse to read back (one too
    // long, with control characters, or weak, which HTTP forbids in If-Range) would make every
    // later request for the rest fail, so it is never kept.
    static std::string IdentityOf(const std::string& etag, const std::string& last_modified);
    // Whether identity is one that IdentityOf gives.
    static bool IsIdentity(const std::string& identity);

    explicit KeptPackage(const std::string& temporary);
    ~KeptPackage();
    KeptPackage(const KeptPackage&) = delete;
    KeptPackage& operator=(const KeptPackage&) = delete;

    // What an earlier transfer kept. Nothing (size 0) when a file is missing or unreadable, or
    // when what is kept does not fit the package it names or is named in a way IdentityOf
    // never gives.
    struct Kept {
        std::string identity;
        std::uint64_t length = 0; // the whole package's
        std::uint64_t size = 0;   // the bytes kept, from the first
    };
    Kept Read() const;
    // Hands the first size kept bytes to sink, in pieces; false when they cannot all be read.
    bool ReadBytes(std::uint64_t size,
                   const std::function<void(const char*, std::size_t)>& sink) const;

    // Keeps a package anew from its first byte.
    void Begin(const std::string& identity, std::uint64_t length);
    // Goes on keeping after the first size bytes kept earlier; what stood after them goes.
    void Continue(std::uint64_t size);
    void Append(const void* data, std::size_t size);
    bool Keeping() const;
    // Closes what is kept so far, for a later run or a retry.
    void Close();
    // Removes what is kept.
    void Remove();
    // Gives the disk's room back to the decoded file: removes what is kept, and keeps nothing
    // more of this package.
    void Drop();

    // Removes the kept bytes below folder that belong to none of the temporary files, or that
    // were last written more than kDaysKept before now_ns (the file clock).
    static void RemoveStale(const std::string& folder, const std::vector<std::string>& temporaries,
                            std::int64_t now_ns);

private:
    void CloseLocked();
    void RemoveLocked();

    std::string bytes_path_;
    std::string id_path_;
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool dropped_ = false;
};

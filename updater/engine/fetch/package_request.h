#pragma once
// A package's request and its checks: the answer taken as far as its first block, with its
// status, its length and the page it may be instead of a package looked at. What the transfer
// chooses between is returned; what fails the task is thrown as an UpdateFailure.
#include "platform/services/net.h"
#include "updater/engine/fetch/kept_package.h"
#include "updater/engine/fetch/transfer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// An answer that may be the package.
struct OpenedPackage {
    std::string url;
    std::unique_ptr<CHttpFile> file;
    // The whole package's length, whatever part of it the answer holds.
    bool has_length = false;
    std::uint32_t length = 0;
    // The byte the answer's body starts at: 0, or the first not kept for an answered range.
    std::uint64_t from = 0;
    // What names this version of the package on the server: its ETag, else its date.
    std::string identity;
    char first[kBlock];
    unsigned first_size = 0;
};

struct PackageAnswer {
    enum class Kind {
        Opened,     // package holds the answer
        Unanswered, // no connection, nothing back, or a server too busy to answer
        StartOver,  // a range was asked for and the answer does not continue what was kept
        NotThere,   // the address by content holds no package (404): ask by its name
    };
    Kind kind = Kind::Opened;
    OpenedPackage package; // its url for NotThere too
    // Unanswered: the failure it is on its own, whether it waited out the stall time rather
    // than being turned away at once, and the seconds the server asked to be left alone for
    // (Retry-After; 0 when it did not say).
    std::optional<UpdateFailure> failure;
    bool waited = false;
    int retry_after = 0;
};

// Asks for the task's package at its address by name, or by content (where caches may answer).
// With resume, only the rest of the kept version is asked for: the answer starts at the first
// byte not kept, or at the package's first when the server sends it whole. answered is called
// once the server has answered at all.
PackageAnswer RequestPackage(const FetchContext& context, const DownloadTask& task,
                             CInternetSession& session, bool by_content,
                             const KeptPackage::Kept* resume,
                             const std::function<void()>& answered);

// The seconds of a Retry-After header, up to the longest of the retries' waits; 0 for none.
int RetryAfterSeconds(const std::string& value);

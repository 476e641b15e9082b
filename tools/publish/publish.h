#pragma once
// Publishing a client folder: the tree an ordinary static web server serves to the updater
// (tools/publish/served_tree.h).
#include "tools/publish/progress.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace publish {

struct PublishOptions {
    std::filesystem::path client_dir;
    std::filesystem::path server_root;
    std::string name;    // the manifest's name, as the updater's command line carries it
    std::string version; // fileversion of every entry
    bool prune = false;
    unsigned jobs = 0; // 0: one per core
    ProgressSettings progress;
    // Nonzero once the publish should stop (from a signal handler): it then removes what it
    // wrote under temporary names and throws PublishFailure::Stopped. Once its packages start
    // going into place it no longer looks and finishes, which takes moments: stopped there, it
    // would leave packages in place for a manifest that is never written.
    const std::atomic<int>* stop = nullptr;
    // The private key that signs the manifest into NAME.xml.sig, or empty for none.
    std::filesystem::path sign_key;
    // Days until the manifest expires, from now; 0 for a manifest that never does.
    unsigned expires_days = 0;
    // Publish unsigned over a signed manifest, which cuts off every client that checks.
    bool allow_unsigned = false;
    // How many older versions of each file patches are made from (tools/publish/patches.h);
    // 0 for none. --prune keeps these and the current one.
    unsigned history = 3;
    // Every package also at its address by content (tools/publish/content_addresses.h), named
    // in its manifest entry.
    bool content_addresses = true;
};

// What a publish did. The problems are of a publish that was good: what it could not do after
// its manifest was in place, for the caller to report.
struct PublishReport {
    std::filesystem::path manifest;
    std::size_t files = 0;
    std::size_t packed = 0;
    std::size_t reused = 0;
    std::size_t copied = 0; // from a package of the same content under another name
    std::size_t pruned = 0;
    std::size_t patches = 0;        // written in this run
    std::uint64_t patch_bytes = 0;  // of the patches written in this run
    std::size_t patches_listed = 0; // in the manifest, old and new
    std::size_t pruned_patches = 0; // patches and kept versions that --prune removed
    std::string history_problem;    // why a version was not kept
    std::size_t leftovers = 0;      // temporary files of killed runs, removed first
    std::uint64_t bytes = 0;
    std::uint64_t package_bytes = 0; // of the packages written in this run
    std::string prune_problem;       // why --prune removed nothing
    std::string record_problem;      // why the package record was not kept
    std::filesystem::path signature; // NAME.xml.sig when it was signed
    bool removed_signature = false;  // unsigned, so the last run's signature had to go
    std::uint64_t serial = 0;        // one more than the replaced manifest's
    std::string expires;             // the manifest's expiry (UTC), or empty
};

// Throws PublishFailure: kRefused for input clients could not take (nothing published, every
// problem found listed), kBusy while another publish holds the tree, Stopped when options.stop
// asked, kFailed for the rest; what the layers below throw (std::exception) goes on, and main
// counts it as kFailed.
PublishReport Publish(const PublishOptions& options);

// Today's date, YYYY-MM-DD, the version of a publish that gives none.
std::string TodayText();

} // namespace publish

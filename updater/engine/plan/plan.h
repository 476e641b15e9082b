#pragma once
// The update plan: the third of the check's three steps. The manifest's entries, the install
// folder and the digests of the files on disk give the files to fetch, in the manifest's order,
// with their total, and how the plan ended.
#include "updater/engine/manifest_entry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class DigestCache;

// Where the plan puts files, and the names it keeps clear of.
struct InstallPlace {
    std::string install_folder;  // ends in a separator
    std::string download_folder; // where packages are decoded before they are installed
    std::string own_ini_name;    // the updater's own INI file's name beside it
};

// The file that a contained manifest name stands for in the install folder (which ends in its
// separator): the lobby under its one local name, anything else below the folder.
std::string InstalledPath(const std::string& install_folder, std::string_view name);

enum class PlanEnd {
    Complete, // every entry was planned
    ZeroSize, // an entry's size is 0, which ends the plan: `last` names it
    Failed,   // the check failed: `last` is the entry read last, `why` says why for the log
};

struct UpdatePlan {
    // The entries whose file is missing or differs, in the manifest's order; a file listed
    // twice is fetched twice. Of an entry's patches only the one from the file on disk stays,
    // if any.
    std::vector<ManifestEntry> files;
    // Their sizes added up, as the overall bar counts them: a 32-bit count that wraps.
    std::uint32_t total_bytes = 0;
    PlanEnd end = PlanEnd::Complete;
    ManifestEntry last;
    std::string why;

    // Whether anything is to be fetched: the plan ended complete with files in it.
    bool Ready() const { return end == PlanEnd::Complete && !files.empty(); }
};

enum class PlanResult {
    Current, // the file on disk has the manifest's digest
    Queued,  // missing or different: added to the plan
    Stopped, // the entry's size is 0, which ends the plan
};

// Plans one entry into plan. Throws for a file that exists but cannot be digested, and for a
// name or digest that does not fit a task (more than 63 bytes) or a name that would leave the
// install folder or land on the updater's own files; the plan's one failure place handles both.
// file_md5 gives the digest of the file at a path (GetFileMd5 when none is given), so that
// the plan can read files ahead or remember them between runs; known, where the plan has
// already looked, spares a second look at the same file.
struct KnownFile {
    std::string local; // the entry's file in the install folder
    bool exists = false;
};
PlanResult PlanEntry(const ManifestEntry& entry, const InstallPlace& place, UpdatePlan& plan,
                     const std::function<std::string(const std::string&)>& file_md5 = {},
                     const KnownFile* known = nullptr);

// Plans every entry of contents in order, with digests through cache (none when null), up to
// the first that stops or fails the plan; an unreadable entry fails it where it stands.
UpdatePlan PlanUpdate(const ManifestEntries& contents, const InstallPlace& place,
                      DigestCache* cache);

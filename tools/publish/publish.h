#pragma once
// Publishing a client folder: the tree an ordinary static web server serves to the updater.
//
//   SERVER_ROOT/update1916/xml/NAME.xml           the manifest, its root stamped with a
//                                                 serial one higher than the one it replaces
//   SERVER_ROOT/update1916/xml/NAME.xml.sig       its signature, when signed
//   SERVER_ROOT/update1916/7Zip/<filename>.tl     one package per file, folders mirrored
//   SERVER_ROOT/update1916/content/<md5>.tl       every package again, at an address that
//                                                 names its content and never changes
//   SERVER_ROOT/update1916/patch/, history/       patches from older versions, and the
//                                                 copies of those versions they are made from
//                                                 (tools/publish/history.h)
//
// The updater asks for "<base>xml/NAME.xml" and "<base>7Zip//<filename>.tl", where <base> is
// "http://<site>/update1916/"; a static server maps the doubled slash to the one folder.
#include "tools/publish/progress.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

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
    // wrote under temporary names and throws Interrupted. Once its packages start going into
    // place it no longer looks and finishes, which takes moments: stopped there, it would
    // leave packages in place for a manifest that is never written.
    const std::atomic<int>* stop = nullptr;
    // The private key that signs the manifest into NAME.xml.sig, or empty for none.
    std::filesystem::path sign_key;
    // Days until the manifest expires, from now; 0 for a manifest that never does.
    unsigned expires_days = 0;
    // Publish unsigned over a signed manifest, which cuts off every client that checks.
    bool allow_unsigned = false;
    // How many older versions of each file patches are made from (tools/publish/history.h);
    // 0 for none. --prune keeps these and the current one.
    unsigned history = 3;
    // Every package also at its address by content (tools/publish/history.h), named in its
    // manifest entry.
    bool content_addresses = true;
};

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
    std::string history_problem;    // why a version was not kept, after a good publish
    std::size_t leftovers = 0;      // temporary files of killed runs, removed first
    std::uint64_t bytes = 0;
    std::uint64_t package_bytes = 0; // of the packages written in this run
    std::string prune_problem;       // why --prune removed nothing, after a good publish
    std::string record_problem;      // why the package record was not kept, after a good publish
    std::filesystem::path signature; // NAME.xml.sig when it was signed
    bool removed_signature = false;  // unsigned, so the last run's signature had to go
    std::uint64_t serial = 0;        // one more than the replaced manifest's
    std::string expires;             // the manifest's expiry (UTC), or empty
};

// Input that clients could not take. Nothing has been published when it is thrown; every
// problem found is listed, one per line, each naming its file.
class Refused : public std::runtime_error {
public:
    explicit Refused(std::vector<std::string> problems);
    const std::vector<std::string>& problems() const { return problems_; }

private:
    std::vector<std::string> problems_;
};

// Another publish holds the tree's lock. Nothing has been published.
class Busy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// options.stop asked the publish to stop; its temporary files are removed, nothing published.
class Interrupted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why a manifest name cannot be used, or empty when it can.
std::string CheckManifestName(const std::string& name);

// Why a file name (UTF-8, relative, "/"-separated) cannot be published, or empty.
std::string CheckFileName(const std::string& name);

// One file of a client folder that clients can take.
struct ClientFile {
    std::string name; // UTF-8, "/"-separated, relative to the folder
    std::filesystem::path source;
    std::uint64_t size = 0;
};

struct ClientScan {
    std::vector<ClientFile> files;     // sorted by name
    std::set<std::string> folders;     // names as above
    std::vector<std::string> problems; // each naming its file; nothing may go out while any
};

// Walks a client folder (which must exist) with the rules every file a client receives is
// held to, whether through an update or a setup program: regular files (links resolved,
// none leading out of the folder), names clients take, sizes they take.
ClientScan ScanClient(const std::filesystem::path& client_dir);

// Throws Refused for input clients could not take, std::runtime_error for other failures.
PublishReport Publish(const PublishOptions& options);

} // namespace publish

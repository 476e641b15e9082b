#include "tools/publish/publish.h"

#include "format/part_file.h"
#include "format/server.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/win32/kernel/files.h"
#include "tools/publish/client_scan.h"
#include "tools/publish/failure.h"
#include "tools/publish/job_pool.h"
#include "tools/publish/kept_versions.h"
#include "tools/publish/leftovers.h"
#include "tools/publish/names.h"
#include "tools/publish/placing.h"
#include "tools/publish/prune.h"
#include "tools/publish/record.h"
#include "tools/publish/serial.h"
#include "tools/publish/served_manifests.h"
#include "tools/publish/served_tree.h"
#include "tools/publish/sign.h"
#include "tools/publish/tree_lock.h"
#include "updater/engine/check/manifest_stamp.h"
#include "updater/engine/names.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace publish {
namespace {

// What the command line gives, checked before anything is written.
struct Checked {
    std::string version;
    std::string sign_key; // the private key, or empty
};

Checked CheckOptions(const PublishOptions& options, const ServedTree& tree) {
    std::vector<std::string> problems;
    if (std::string why = CheckManifestName(options.name); !why.empty()) {
        problems.push_back(why);
    }
    Checked checked;
    checked.version = options.version.empty() ? TodayText() : options.version;
    if (HasControl(checked.version)) {
        problems.push_back("the version text holds a control character");
    } else {
        try {
            pv::Utf8ToGbk(checked.version);
        } catch (const pv::TextError&) {
            problems.push_back("the version text cannot be written in code page 936");
        }
    }
    if (!fs::is_directory(options.client_dir)) {
        problems.push_back(options.client_dir.string() + ": is not a folder");
    }
    if (problems.empty() && Inside(tree.root, options.client_dir)) {
        problems.push_back(tree.root.string() + ": lies inside the client folder " +
                           options.client_dir.string());
    }
    if (!options.sign_key.empty()) {
        try {
            checked.sign_key = ReadSigningKey(options.sign_key);
        } catch (const std::runtime_error& e) {
            problems.push_back(e.what());
        }
    }
    // Clients that check signatures take no unsigned manifest: one publish without the key
    // would cut every one of them off.
    const fs::path served_signature = tree.Signature(options.name);
    std::error_code unknown;
    if (checked.sign_key.empty() && !options.allow_unsigned &&
        fs::exists(served_signature, unknown)) {
        problems.push_back(served_signature.string() +
                           ": the manifest is signed, and clients that check signatures would "
                           "take no unsigned one; give --sign KEYFILE, or --unsigned if that is "
                           "meant");
    }
    if (!problems.empty()) {
        throw Refusal(kNothingPublished, problems);
    }
    return checked;
}

// The files to publish, sorted by name, or every reason why they cannot be.
std::vector<Job> PlanJobs(const PublishOptions& options, const ServedTree& tree) {
    ClientScan scan = ScanClient(options.client_dir);
    std::vector<Job> jobs;
    for (auto& file : scan.files) {
        Job job;
        job.name = file.name;
        job.source = std::move(file.source);
        job.package = tree.Package(file.name);
        job.size = file.size;
        jobs.push_back(std::move(job));
    }
    for (const auto& job : jobs) {
        if (const std::string package = PackageFileName(job.name); scan.folders.contains(package)) {
            scan.problems.push_back(job.name + ": its package " + package +
                                    " would have the name of the folder " + package);
        }
    }
    if (!scan.problems.empty()) {
        throw Refusal(kNothingPublished, scan.problems);
    }
    return jobs;
}

// The package record, with each package as it now lies, after the renames that moved its
// change time; made durable before the rename, so that a crash leaves the old record or the
// new one.
void KeepRecord(PackageRecord& record, const std::vector<Job>& jobs, const ServedTree& tree,
                PublishReport& report) {
    for (const auto& job : jobs) {
        if (const std::optional<PackageIdentity> id = IdentityOf(job.package)) {
            record.Set(job.name, {job.size, job.md5, *id});
        }
    }
    try {
        PlaceWhole(tree.record,
                   [&](const fs::path& temp) { WriteDurably(temp, record.Text(tree.packages)); });
    } catch (const std::exception& e) {
        report.record_problem = e.what();
    }
}

} // namespace

std::string TodayText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

PublishReport Publish(const PublishOptions& options) {
    const ServedTree tree(options.server_root);
    const Checked checked = CheckOptions(options, tree);
    // Once before anything is written, so that a count that has run out leaves the tree as it
    // was; the serial written is read again under the lock.
    NextSerial(tree.Manifest(options.name));
    std::vector<Job> jobs = PlanJobs(options, tree);

    MakeFolders(tree.manifests);
    MakeFolders(tree.packages);
    const TreeLock lock(tree.lock);
    PublishReport report;
    // Read under the lock, so that two publishes never write one serial.
    report.serial = NextSerial(tree.Manifest(options.name));
    if (options.expires_days != 0)
        report.expires = UtcTimeText(pv::FileClockNow() / 1'000'000'000 +
                                     static_cast<std::int64_t>(options.expires_days) * 86400);
    report.leftovers = RemoveLeftovers(tree.root);
    PackageRecord record = PackageRecord::Read(tree.record);
    for (const auto& job : jobs) {
        MakeFolders(job.package.parent_path());
    }
    if (options.history > 0)
        for (auto& job : jobs)
            job.kept = KeptVersions(tree.history, job.name, options.history + 1);

    unsigned threads = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
    threads = std::clamp<unsigned>(threads, 1, static_cast<unsigned>(jobs.size()));
    for (const auto& job : jobs) {
        report.bytes += job.size;
    }
    // From here on a package made or copied is written beside its place; what is not put there
    // goes when the publish stops.
    for (auto& job : jobs) {
        job.part.emplace(job.package);
    }
    {
        Progress progress(options.progress, jobs.size(), report.bytes);
        RunJobs(jobs, threads, {record, tree.packages, tree.root, options.history, options.stop},
                progress);
        if (std::vector<std::string> clashes = Clashes(tree.manifests, options.name, jobs);
            !clashes.empty())
            throw Refusal(kNothingPublished, clashes);
        // The last moment to stop with nothing published: from here on it finishes.
        ThrowIfStopped(options.stop);
    }

    const std::vector<ManifestFile> entries =
        PlacePackages(jobs, tree, options, checked.version, report);
    report.files = jobs.size();
    PlaceManifest(entries, tree, options, checked.sign_key, report);

    // The version just published is the newest that later patches start from.
    if (options.history > 0) {
        for (const auto& job : jobs) {
            try {
                KeepVersion(tree.history, job.name, job.md5, job.source);
            } catch (const std::exception& e) {
                if (report.history_problem.empty())
                    report.history_problem = e.what();
            }
        }
    }

    if (options.prune) {
        try {
            const Pruned pruned = PruneTree(tree, options.history);
            report.pruned = pruned.packages;
            report.pruned_patches = pruned.patches;
        } catch (const std::exception& e) {
            report.prune_problem = e.what();
        }
    }

    KeepRecord(record, jobs, tree, report);
    return report;
}

} // namespace publish

#include "tools/publish/publish.h"

#include "platform/base/ascii.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/services/xml.h"
#include "platform/win32/kernel/files.h"
#include "product/product.h"
#include "tools/publish/history.h"
#include "tools/publish/manifest.h"
#include "tools/publish/pack.h"
#include "tools/publish/progress.h"
#include "tools/publish/record.h"
#include "tools/publish/sign.h"
#include "updater/engine/check/manifest.h"
#include "updater/engine/check/manifest_stamp.h"
#include "updater/engine/names.h"
#include "updater/engine/patch.h"
#include "updater/engine/plan/digest.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <signal.h>
#include <string_view>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace publish {
namespace {

// A manifest's signature beside it: NAME.xml.sig.
const std::string kSignatureName =
    std::string(product::kManifestSuffix) + product::kSignatureSuffix;

// The client's task record holds a name of 63 bytes and its terminator.
constexpr std::size_t kLongestName = 63;
// A task's size is a signed 32-bit count, and the client holds the whole file in memory.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 31;

constexpr char kTempMark[] = ".part-";

// The manifests that earlier publishes replaced, the last --history of each name, as
// NAME.SERIAL.xml: the publisher's own, never asked for by clients.
constexpr char kKeptManifests[] = ".manifests";

// The process that writes under a temporary name of ours ("NAME.tl.part-PID" for a package,
// ".NAME.xml.part-PID" and ".NAME.xml.sig.part-PID" for a manifest and its signature,
// ".publish.record.part-PID" for the package record, "MD5.part-PID" for a kept version), or 0
// for any other name: a client's
// own file may well hold ".part-" too.
pid_t TempOwner(const std::string& filename) {
    const std::size_t mark = filename.rfind(kTempMark);
    if (mark == std::string::npos) {
        return 0;
    }
    const std::string_view written(filename.data(), mark);
    if (!written.ends_with(product::kPackageSuffix) &&
        !written.ends_with(product::kManifestSuffix) && !written.ends_with(kSignatureName) &&
        written != ".publish.record" && !IsDigestText(written)) {
        return 0;
    }
    const char* first = filename.data() + mark + std::strlen(kTempMark);
    const char* last = filename.data() + filename.size();
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(first, last, pid);
    if (error != std::errc() || end != last || pid <= 0) {
        return 0;
    }
    return pid;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

// A patch to a job's file from one of its kept versions.
struct PatchJob {
    KeptVersion from;
    fs::path patch;
    fs::path temp; // while it is written, and until it goes into place; empty for one reused
    std::uint64_t size = 0;
};

struct Job {
    std::string name; // UTF-8, "/"-separated, as the manifest writes it
    fs::path source;
    fs::path package;
    fs::path temp;
    std::uint64_t size = 0;
    std::string md5;
    bool reused = false;
    std::string copied_from; // the package of the same content copied to temp, if any
    std::uint64_t package_size = 0;
    // The versions kept of the file, newest first, one more than patches are made from, and the
    // patches the manifest lists for it.
    std::vector<KeptVersion> kept;
    std::vector<PatchJob> patches;
};

// What a patch may cost at most, against the whole package: beyond it, the package serves as
// well.
constexpr std::uint64_t kPatchWorthPercent = 60;

// The patches of a job's file from its kept versions, once its digest is known: those already
// in the tree, and for a file that changed, one made from each other kept version, where it
// is small enough to be worth sending.
void PlanPatches(Job& job, const fs::path& tree, unsigned history,
                 const std::function<void()>& check) {
    std::size_t from = 0;
    for (const KeptVersion& version : job.kept) {
        if (version.md5 == job.md5 || from == history)
            continue;
        ++from;
        PatchJob patch;
        patch.from = version;
        patch.patch = tree / PatchPath(job.md5, version.md5);
        std::error_code error;
        if (fs::is_regular_file(patch.patch, error)) {
            patch.size = fs::file_size(patch.patch, error);
            if (!error && patch.size > 0)
                job.patches.push_back(std::move(patch));
            continue;
        }
        // A file that did not change gets no new patch: it had its chance when it did.
        if (job.reused)
            continue;
        const std::uint64_t old_size = fs::file_size(version.path, error);
        if (error || !PatchCanStartFrom(old_size))
            continue;
        check();
        std::string old(static_cast<std::size_t>(old_size), '\0');
        {
            std::ifstream in(version.path, std::ios::binary);
            in.read(old.data(), static_cast<std::streamsize>(old.size()));
            if (!in || Md5TextOf(old) != version.md5)
                continue; // a kept copy that is not the version it is named after
        }
        // Written beside the patches' folders, whose own folder is made only for a patch that
        // goes into it.
        const fs::path patch_folder = tree / product::kPatchFolder;
        fs::create_directories(patch_folder, error);
        patch.temp = patch_folder / ("." + job.md5 + "-" + version.md5 + product::kPackageSuffix +
                                     kTempMark + std::to_string(::getpid()));
        patch.size = MakePatch({reinterpret_cast<const std::uint8_t*>(old.data()), old.size()},
                               job.source, patch.temp, job.package_size * kPatchWorthPercent / 100);
        if (patch.size > 0)
            job.patches.push_back(std::move(patch));
    }
}

// One publisher at a time per tree: a second one would interleave renames, and a prune could
// remove what the other has just written.
class TreeLock {
public:
    explicit TreeLock(const fs::path& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            throw std::runtime_error("cannot create " + path.string() + ": " +
                                     std::strerror(errno));
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            throw Busy("another pelluvar-publish is writing " + path.parent_path().string() +
                       "; nothing was published");
        }
    }
    ~TreeLock() { ::close(fd_); }
    TreeLock(const TreeLock&) = delete;
    TreeLock& operator=(const TreeLock&) = delete;

private:
    int fd_ = -1;
};

// Creates folder and the folders above it. A file where one of them should be stops the
// publish with a message that names it, where the library's own would only say "Not a
// directory".
void MakeFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error) {
        return;
    }
    for (fs::path above = folder; above.has_relative_path(); above = above.parent_path()) {
        std::error_code unknown;
        const fs::file_status status = fs::status(above, unknown);
        if (fs::exists(status) && !fs::is_directory(status)) {
            throw std::runtime_error(above.string() +
                                     ": is a file, where the server tree needs a folder; nothing "
                                     "was published");
        }
    }
    throw std::runtime_error("cannot create the folder " + folder.string() + ": " +
                             error.message());
}

bool Inside(const fs::path& path, const fs::path& folder) {
    const fs::path p = fs::weakly_canonical(path);
    const fs::path f = fs::weakly_canonical(folder);
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) {
            continue; // the trailing "/" of a folder path
        }
        if (pi == p.end() || *pi != *fi) {
            return false;
        }
    }
    return true;
}

// The files to publish, sorted by name, or every reason why they cannot be.
std::vector<Job> Scan(const PublishOptions& options, const fs::path& packages) {
    ClientScan scan = ScanClient(options.client_dir);
    std::vector<Job> jobs;
    for (auto& file : scan.files) {
        Job job;
        job.name = file.name;
        job.source = std::move(file.source);
        job.package = packages / (file.name + product::kPackageSuffix);
        job.temp = packages /
                   (file.name + product::kPackageSuffix + kTempMark + std::to_string(::getpid()));
        job.size = file.size;
        jobs.push_back(std::move(job));
    }
    for (const auto& job : jobs) {
        if (scan.folders.contains(job.name + product::kPackageSuffix)) {
            scan.problems.push_back(job.name + ": its package " + job.name +
                                    ".tl would have the name of the folder " + job.name +
                                    product::kPackageSuffix);
        }
    }
    if (!scan.problems.empty()) {
        throw Refused(std::move(scan.problems));
    }
    return jobs;
}

void ThrowIfStopped(const std::atomic<int>* stop) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed) != 0) {
        throw Interrupted("stopped");
    }
}

// Fills in md5 and either reused or a package at temp: the one in place when the record or
// its decoding shows that it holds the file, a copy of one that holds the same content under
// another name (a file moved to another folder), or the file compressed anew.
void PackJob(Job& job, const PackageRecord& record, const fs::path& packages,
             std::atomic<std::uint64_t>& bytes_done, const std::atomic<int>* stop) {
    // Checked at every megabyte read, so a stop waits for one piece of work at most.
    const auto check = [stop] { ThrowIfStopped(stop); };
    check();
    // Each byte of the file counts once, however many times it is read.
    std::uint64_t reported = 0;
    const ProgressFn progress = [&](std::uint64_t n) {
        check();
        const std::uint64_t counted = std::min(n, job.size - reported);
        reported += counted;
        bytes_done += counted;
    };
    const auto done = [&] { progress(job.size); };
    std::string source_md5;
    if (const RecordEntry* known = record.Trusted(job.name, job.package)) {
        if (known->size == job.size) {
            source_md5 = DigestFile(job.source, progress);
            if (source_md5 == known->md5) {
                job.md5 = source_md5;
                job.reused = true;
                return done();
            }
        }
    } else if (fs::exists(job.package)) {
        source_md5 = DigestFile(job.source, progress);
        if (PackageHolds(job.package, job.size, source_md5)) {
            job.md5 = source_md5;
            job.reused = true;
            return done();
        }
    }
    if (record.HasSize(job.size)) {
        if (source_md5.empty()) {
            source_md5 = DigestFile(job.source, progress);
        }
        if (const auto other = record.WithContent(job.size, source_md5, packages)) {
            job.package_size = CopyPackage(packages / (*other + product::kPackageSuffix), job.temp);
            job.md5 = source_md5;
            job.copied_from = *other;
            return done();
        }
    }
    const PackedFile packed = PackFile(job.source, job.temp, progress);
    if (packed.size != job.size || (!source_md5.empty() && packed.md5 != source_md5)) {
        throw std::runtime_error(job.source.string() + ": changed while it was being published");
    }
    job.md5 = packed.md5;
    job.package_size = packed.package_size;
    done();
}

// The server tree that patches go into, and how many older versions they are made from (none
// without history).
struct PatchPlace {
    fs::path tree;
    unsigned history = 0;
};

void RunJob(Job& job, const PackageRecord& record, const fs::path& packages,
            const PatchPlace& patches, std::atomic<std::uint64_t>& bytes_done,
            const std::atomic<int>* stop) {
    PackJob(job, record, packages, bytes_done, stop);
    if (patches.history > 0)
        PlanPatches(job, patches.tree, patches.history, [stop] { ThrowIfStopped(stop); });
}

void RunJobs(std::vector<Job>& jobs, unsigned threads, const PackageRecord& record,
             const fs::path& packages, const PatchPlace& patches, Progress& progress,
             const std::atomic<int>* stop) {
    // Largest first, so that the last file to finish is a small one.
    std::vector<Job*> order;
    for (auto& job : jobs) {
        order.push_back(&job);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Job* a, const Job* b) { return a->size > b->size; });

    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> bytes_done{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t files_done = 0;
    std::size_t running = threads;
    std::string failure;

    auto worker = [&] {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (!failure.empty()) {
                    break;
                }
            }
            const std::size_t i = next++;
            if (i >= order.size()) {
                break;
            }
            std::string error;
            try {
                RunJob(*order[i], record, packages, patches, bytes_done, stop);
            } catch (const std::exception& e) {
                error = e.what();
            }
            std::lock_guard lock(mutex);
            ++files_done;
            if (!error.empty() && failure.empty()) {
                failure = error;
            }
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
    };

    // The stop signals are this thread's, which waits on the pool and looks at the flag: a
    // worker deep in a package could otherwise be chosen to run the handler, and under
    // ThreadSanitizer a handler runs only once its thread next calls into the system.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stop_signals, signal);
    }
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) {
        pool.emplace_back(worker);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            progress.Update(files_done, bytes_done);
            changed.wait_for(lock, std::chrono::milliseconds(200));
        }
        progress.Update(files_done, bytes_done);
    }
    for (auto& thread : pool) {
        thread.join();
    }
    progress.Finish();
    ThrowIfStopped(stop);
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
    }
    ::close(fd);
}

std::string TodayText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// A file entry of a manifest in the tree, its attributes in code page 936 as it holds them.
struct ServedEntry {
    std::string filename;
    std::optional<std::string> md5;
};

// The file entries of a manifest in the tree; none when it cannot be read as XML. Throws
// pv::TextError for an entry that code page 936 cannot write.
std::optional<std::vector<ServedEntry>> ServedEntries(const fs::path& manifest) {
    std::ifstream in(manifest, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const auto document = in ? pv::XmlDocument::Parse(bytes) : nullptr;
    if (!document) {
        return std::nullopt;
    }
    std::vector<ServedEntry> entries;
    for (const pv::XmlNode& node : document->SelectNodes("/manifest/filelist/file")) {
        ServedEntry entry;
        if (node.IsElement() && node.GetAttribute("filename", entry.filename)) {
            if (std::string md5; node.GetAttribute("md5", md5)) {
                entry.md5 = std::move(md5);
            }
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

// The package names a manifest asks for, as they lie on disk: UTF-8, "/" between folders.
// Any manifest counts, not only ours, since all of them share the one packages folder.
std::set<std::string> NamedPackages(const fs::path& manifest) {
    const std::optional<std::vector<ServedEntry>> entries = ServedEntries(manifest);
    if (!entries) {
        throw std::runtime_error("not pruned: " + manifest.string() +
                                 " cannot be read as XML, so the packages it needs are not "
                                 "known; nothing was removed");
    }
    std::set<std::string> named;
    for (const ServedEntry& entry : *entries) {
        // Clients request a name's "\" as "/", so either spelling names the same package.
        std::string name = pv::GbkToUtf8(entry.filename);
        std::replace(name.begin(), name.end(), '\\', '/');
        named.insert(std::move(name));
    }
    return named;
}

// What the manifests in xml/, and those kept of earlier publishes, name, for pruning what
// patches and players still updating need: the files (UTF-8, "/" between folders), their
// digests and their patches ("TO/FROM").
struct Served {
    std::set<std::string> names;
    std::set<std::string> digests;
    std::set<std::string> patches;
};
Served ServedFiles(const fs::path& manifests, const fs::path& kept) {
    Served served;
    std::vector<fs::directory_entry> found;
    for (const fs::path& folder : {manifests, kept}) {
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(folder, missing))
            found.push_back(entry);
    }
    for (const auto& entry : found) {
        if (entry.path().extension() != product::kManifestSuffix || !entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        ManifestContents contents;
        try {
            contents = ReadManifest(bytes);
        } catch (const std::runtime_error&) {
            throw std::runtime_error("not pruned: " + entry.path().string() +
                                     " cannot be read as XML, so the patches it needs are not "
                                     "known; nothing was removed");
        }
        for (const ManifestEntry& file : contents.entries) {
            std::string name = pv::GbkToUtf8(file.filename);
            std::replace(name.begin(), name.end(), '\\', '/');
            served.names.insert(std::move(name));
            served.digests.insert(file.md5);
            for (const ManifestPatch& patch : file.patches)
                served.patches.insert(file.md5 + "/" + patch.from_md5);
        }
    }
    return served;
}

// Removes packages that no manifest in xml/ names.
std::size_t Prune(const fs::path& manifests, const fs::path& packages) {
    std::set<std::string> named;
    for (const auto& entry : fs::directory_iterator(manifests)) {
        if (entry.path().extension() == product::kManifestSuffix && entry.is_regular_file()) {
            try {
                named.merge(NamedPackages(entry.path()));
            } catch (const pv::TextError&) {
                throw std::runtime_error("not pruned: " + entry.path().string() +
                                         " names a file that code page 936 cannot write; "
                                         "nothing was removed");
            }
        }
    }
    std::vector<fs::path> remove;
    for (const auto& entry : fs::recursive_directory_iterator(packages)) {
        if (entry.is_directory()) {
            continue;
        }
        const std::string name = entry.path().lexically_relative(packages).generic_string();
        if (name.ends_with(product::kPackageSuffix) &&
            !named.contains(name.substr(0, name.size() - std::strlen(product::kPackageSuffix)))) {
            remove.push_back(entry.path());
        }
    }
    std::size_t pruned = 0;
    for (const auto& path : remove) {
        if (fs::remove(path)) {
            ++pruned;
        }
    }
    RemoveEmptyFolders(packages);
    return pruned;
}

// Removes what killed runs left under temporary names. Those of a process that still runs
// stay: the tree lock keeps other publishers out, but not a pack command writing here. (A
// dead run's number taken by a new process only keeps its files until that one ends.)
std::size_t RemoveLeftovers(const fs::path& tree) {
    std::size_t removed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        const pid_t owner = TempOwner(entry.path().filename().string());
        if (owner == 0 || entry.is_directory()) {
            continue;
        }
        // EPERM would mean a live process of another user.
        if (::kill(owner, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            removed += fs::remove(entry.path(), ignored) ? 1 : 0;
        }
    }
    return removed;
}

} // namespace

Refused::Refused(std::vector<std::string> problems)
    : std::runtime_error(Joined(problems)), problems_(std::move(problems)) {}

std::string CheckManifestName(const std::string& name) {
    if (name.empty()) {
        return "the manifest name is empty";
    }
    // The updater's command line is the update identifier run together with this name, so a
    // leading digit would become part of the identifier.
    const auto first = static_cast<unsigned char>(name[0]);
    if (!std::isalpha(first) && first != '_') {
        return "the manifest name must begin with a letter or \"_\"";
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '_' && c != '-' && c != '.') {
            return "the manifest name may hold only ASCII letters, digits, \"_\", \"-\" and "
                   "\".\": it becomes part of an address without escaping";
        }
    }
    // The updater adds ".xml" itself: "Quenloft.xml" would be served as "Quenloft.xml.xml".
    if (name.size() > 4 && pv::EndsWithNoCase(name, product::kManifestSuffix)) {
        return "the manifest name ends in \"" + name.substr(name.size() - 4) +
               "\", which the updater adds itself; give --name " + name.substr(0, name.size() - 4);
    }
    return {};
}

std::string CheckFileName(const std::string& name) {
    if (HasControl(name)) {
        return "the name holds a control character";
    }
    if (name.find('\\') != std::string::npos) {
        return "the name holds \"\\\", which clients take for a folder separator";
    }
    std::string narrow;
    try {
        narrow = pv::Utf8ToGbk(name);
    } catch (const pv::TextError&) {
        return "the name cannot be written in code page 936";
    }
    if (narrow.size() > kLongestName) {
        return "the name is " + std::to_string(narrow.size()) +
               " bytes long in code page 936; clients hold at most " + std::to_string(kLongestName);
    }
    // Judged by the clients' own rule: one entry they refuse fails every client's whole check.
    if (!IsContainedName(narrow)) {
        return "clients refuse it as a name outside their folder (a letter and \":\" at its "
               "start name a drive)";
    }
    return {};
}

ClientScan ScanClient(const fs::path& client_dir) {
    ClientScan scan;
    std::vector<std::string>& problems = scan.problems;
    const fs::path root = fs::canonical(client_dir);
    for (auto it = fs::recursive_directory_iterator(client_dir);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string name = path.lexically_relative(client_dir).generic_string();
        if (it->is_symlink()) {
            // What is served goes to every player: a link must not carry out a file that
            // was never put into the client folder, such as one of the operator's own.
            std::error_code dangling;
            const fs::path target = fs::canonical(path, dangling);
            if (!dangling && !Inside(target, root)) {
                problems.push_back(name + ": is a link to " + target.string() +
                                   ", outside the client folder");
                continue;
            }
        }
        if (it->is_symlink() && it->is_directory()) {
            problems.push_back(name + ": is a link to a folder; publish the folder itself");
            continue;
        }
        if (it->is_directory()) {
            scan.folders.insert(name);
            continue;
        }
        if (!it->is_regular_file()) {
            problems.push_back(name + ": is not a regular file");
            continue;
        }
        if (std::string why = CheckFileName(name); !why.empty()) {
            problems.push_back(name + ": " + why);
            continue;
        }
        const std::uint64_t size = it->file_size();
        if (size == 0) {
            problems.push_back(name + ": is empty; a size of 0 stops every client's check");
            continue;
        }
        if (size >= kTooLarge) {
            problems.push_back(name + ": is 2 GiB or larger; clients take files below 2 GiB");
            continue;
        }
        scan.files.push_back({name, path, size});
    }
    if (problems.empty() && scan.files.empty()) {
        problems.push_back(client_dir.string() + ": holds no files to publish");
    }
    // Every client would refuse the manifest, and with it every update.
    if (scan.files.size() > kManifestMaxEntries) {
        problems.push_back(client_dir.string() + ": holds " + std::to_string(scan.files.size()) +
                           " files; clients take a manifest of at most " +
                           std::to_string(kManifestMaxEntries));
    }
    std::sort(scan.files.begin(), scan.files.end(),
              [](const ClientFile& a, const ClientFile& b) { return a.name < b.name; });
    return scan;
}

namespace {

// The serial of this publish: one above that of the manifest at path, which it replaces (1 when
// there is none, or when it has none: a publisher before serials wrote it). One that cannot be
// read stops the publish, which could otherwise start the count again below what players have
// seen; one that cannot be raised is refused, as no client would take a lower one again.
std::uint64_t NextSerial(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error))
        return 1;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::unique_ptr<pv::XmlDocument> document = pv::XmlDocument::Parse(bytes);
    if (!in.good() && !in.eof())
        throw std::runtime_error(path.string() + ": cannot read the manifest it replaces");
    if (!document)
        throw std::runtime_error(path.string() +
                                 ": the manifest it replaces is not XML, so its serial is unknown");
    const StampReading served = ReadManifestStamp(*document);
    switch (served.fault) {
    case StampFault::None:
        break;
    case StampFault::Unreadable:
        throw std::runtime_error(path.string() + ": " + served.why);
    case StampFault::SerialTooLarge:
        throw Refused({path.string() + ": " + served.why + "; clients take no such manifest"});
    }
    if (served.stamp.serial == UINT64_MAX)
        throw Refused({path.string() + ": its serial is the largest there is, " +
                       std::to_string(UINT64_MAX) +
                       ", and clients that check signatures would take no manifest after it"});
    return served.stamp.serial + 1;
}

// The files of this publish that another manifest of the tree names with another content. A
// package is stored by its file's name alone, so the two would share it, and every player of
// one of them would fail that file at every run. Names are compared as the clients map them
// to files, either separator alike. A manifest that cannot be read is passed over, as its
// players fail their check anyway (--prune says which).
std::vector<std::string> Clashes(const fs::path& manifests, const std::string& name,
                                 const std::vector<Job>& jobs) {
    std::map<std::string, const Job*> ours;
    for (const Job& job : jobs)
        ours.emplace(LocalName(pv::Utf8ToGbk(job.name)), &job);
    std::vector<std::string> clashes;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(manifests, error)) {
        const std::string file = entry.path().filename().string();
        if (file.front() == '.' || !file.ends_with(product::kManifestSuffix) ||
            file == name + product::kManifestSuffix || !entry.is_regular_file(error))
            continue;
        try {
            const std::optional<std::vector<ServedEntry>> entries = ServedEntries(entry.path());
            if (!entries)
                continue;
            for (const ServedEntry& served : *entries) {
                const auto it = ours.find(LocalName(served.filename));
                if (it != ours.end() && served.md5 && it->second->md5 != *served.md5)
                    clashes.push_back(it->second->name + ": " + entry.path().string() +
                                      " names it with another content, and both would be "
                                      "served from the one package 7Zip/" +
                                      it->second->name + product::kPackageSuffix);
            }
        } catch (const pv::TextError&) {
            continue;
        }
    }
    return clashes;
}

} // namespace

PublishReport Publish(const PublishOptions& options) {
    std::vector<std::string> problems;
    if (std::string why = CheckManifestName(options.name); !why.empty()) {
        problems.push_back(why);
    }
    std::string version = options.version.empty() ? TodayText() : options.version;
    if (HasControl(version)) {
        problems.push_back("the version text holds a control character");
    } else {
        try {
            pv::Utf8ToGbk(version);
        } catch (const pv::TextError&) {
            problems.push_back("the version text cannot be written in code page 936");
        }
    }
    if (!fs::is_directory(options.client_dir)) {
        problems.push_back(options.client_dir.string() + ": is not a folder");
    }
    const fs::path tree = options.server_root / product::kServerFolder;
    if (problems.empty() && Inside(tree, options.client_dir)) {
        problems.push_back(tree.string() + ": lies inside the client folder " +
                           options.client_dir.string());
    }
    std::string sign_key;
    if (!options.sign_key.empty()) {
        try {
            sign_key = ReadSigningKey(options.sign_key);
        } catch (const std::runtime_error& e) {
            problems.push_back(e.what());
        }
    }
    // Clients that check signatures take no unsigned manifest: one publish without the key
    // would cut every one of them off.
    const fs::path served_signature =
        tree / product::kManifestFolder / (options.name + kSignatureName);
    std::error_code unknown;
    if (sign_key.empty() && !options.allow_unsigned && fs::exists(served_signature, unknown)) {
        problems.push_back(served_signature.string() +
                           ": the manifest is signed, and clients that check signatures would "
                           "take no unsigned one; give --sign KEYFILE, or --unsigned if that is "
                           "meant");
    }
    if (!problems.empty()) {
        throw Refused(std::move(problems));
    }
    // Once before anything is written, so that a count that has run out leaves the tree as it
    // was; the serial written is read again under the lock.
    NextSerial(tree / product::kManifestFolder / (options.name + product::kManifestSuffix));

    const fs::path manifests = tree / product::kManifestFolder;
    const fs::path packages = tree / product::kPackageFolder;
    std::vector<Job> jobs = Scan(options, packages);

    MakeFolders(manifests);
    MakeFolders(packages);
    TreeLock lock(tree / ".publish.lock");
    PublishReport report;
    // Read under the lock, so that two publishes never write one serial.
    report.serial = NextSerial(manifests / (options.name + product::kManifestSuffix));
    if (options.expires_days != 0)
        report.expires = UtcTimeText(pv::FileClockNow() / 1'000'000'000 +
                                     static_cast<std::int64_t>(options.expires_days) * 86400);
    report.leftovers = RemoveLeftovers(tree);
    const fs::path record_path = tree / ".publish.record";
    PackageRecord record = PackageRecord::Read(record_path);
    for (const auto& job : jobs) {
        MakeFolders(job.package.parent_path());
    }
    const fs::path history = tree / product::kHistoryFolder;
    const PatchPlace patches{tree, options.history};
    if (options.history > 0)
        for (auto& job : jobs)
            job.kept = KeptVersions(history, job.name, options.history + 1);

    unsigned threads = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
    threads = std::clamp<unsigned>(threads, 1, static_cast<unsigned>(jobs.size()));
    for (const auto& job : jobs) {
        report.bytes += job.size;
    }
    try {
        Progress progress(options.progress, jobs.size(), report.bytes);
        RunJobs(jobs, threads, record, packages, patches, progress, options.stop);
        if (std::vector<std::string> clashes = Clashes(manifests, options.name, jobs);
            !clashes.empty())
            throw Refused(std::move(clashes));
        // The last moment to stop with nothing published: from here on it finishes.
        ThrowIfStopped(options.stop);
    } catch (...) {
        for (const auto& job : jobs) {
            std::error_code ignored;
            fs::remove(job.temp, ignored);
            for (const PatchJob& patch : job.patches)
                if (!patch.temp.empty())
                    fs::remove(patch.temp, ignored);
        }
        throw;
    }

    // Packages first, then the manifest that names them, so that a client never reads a
    // manifest whose packages are not there yet.
    std::vector<ManifestFile> entries;
    for (const auto& job : jobs) {
        if (job.reused) {
            ++report.reused;
        } else {
            fs::rename(job.temp, job.package);
            ++(job.copied_from.empty() ? report.packed : report.copied);
            report.package_bytes += job.package_size;
        }
        std::vector<ManifestFilePatch> listed;
        for (const PatchJob& patch : job.patches) {
            if (!patch.temp.empty()) {
                MakeFolders(patch.patch.parent_path());
                fs::rename(patch.temp, patch.patch);
                ++report.patches;
                report.patch_bytes += patch.size;
            }
            listed.push_back({patch.from.md5, patch.size});
        }
        report.patches_listed += listed.size();
        if (options.content_addresses)
            PlaceByContent(job.package, tree / product::kContentFolder, job.md5);
        entries.push_back(
            {job.name, job.size, version, job.md5, std::move(listed), options.content_addresses});
    }
    report.files = jobs.size();
    report.manifest = manifests / (options.name + product::kManifestSuffix);
    const std::string pid = std::to_string(::getpid());
    const fs::path temp =
        manifests / ("." + options.name + product::kManifestSuffix + kTempMark + pid);
    const std::string xml = ManifestXml(entries, options.name, report.serial, report.expires);
    WriteWhole(temp, xml);
    // The manifest it replaces, for the players still updating by it: --prune keeps what the
    // last ones name.
    try {
        KeepManifest(report.manifest, xml, tree / kKeptManifests, options.name, report.serial - 1,
                     options.history);
    } catch (const std::exception& e) {
        report.history_problem = e.what();
    }
    const fs::path signature = manifests / (options.name + kSignatureName);
    if (!sign_key.empty()) {
        // Both are written before either is renamed, so the two renames follow each other at
        // once: a client that reads the pair between them fails its check and tries again on
        // its next run.
        const fs::path sig_temp =
            manifests / ("." + options.name + kSignatureName + kTempMark + pid);
        try {
            WriteWhole(sig_temp, SignatureText(sign_key, xml));
        } catch (...) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw;
        }
        fs::rename(temp, report.manifest);
        fs::rename(sig_temp, signature);
        report.signature = signature;
    } else {
        fs::rename(temp, report.manifest);
        // A signature of the manifest just replaced signs nothing that is served any more.
        report.removed_signature = fs::remove(signature);
    }

    // The version just published is the newest that later patches start from.
    if (options.history > 0) {
        for (const auto& job : jobs) {
            try {
                KeepVersion(history, job.name, job.md5, job.source);
            } catch (const std::exception& e) {
                if (report.history_problem.empty())
                    report.history_problem = e.what();
            }
        }
    }

    if (options.prune) {
        try {
            report.pruned = Prune(manifests, packages);
            const Served served = ServedFiles(manifests, tree / kKeptManifests);
            report.pruned += PruneContent(tree / product::kContentFolder, served.digests);
            report.pruned_patches =
                PrunePatches(tree / product::kPatchFolder, served.patches) +
                PruneHistory(history, served.names, options.history == 0 ? 0 : options.history + 1);
        } catch (const std::exception& e) {
            report.prune_problem = e.what();
        }
    }

    // Each package as it now lies, after the renames that moved its change time.
    for (const auto& job : jobs) {
        if (const std::optional<PackageIdentity> id = IdentityOf(job.package)) {
            record.Set(job.name, {job.size, job.md5, *id});
        }
    }
    // Durable before the rename, so that a crash leaves the old record or the new one.
    const fs::path record_temp = tree / (".publish.record" + std::string(kTempMark) + pid);
    try {
        WriteWhole(record_temp, record.Text(packages));
        fs::rename(record_temp, record_path);
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove(record_temp, ignored);
        report.record_problem = e.what();
    }
    return report;
}

} // namespace publish

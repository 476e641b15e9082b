#include "updater/engine/plan/plan.h"

#include "format/manifest.h"
#include "platform/win32/kernel/files.h"
#include "product/product.h"
#include "updater/engine/digest.h"
#include "updater/engine/lobby.h"
#include "updater/engine/names.h"
#include "updater/engine/plan/digest_cache.h"
#include "updater/engine/plan/digest_read_ahead.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace {

// The part of folder below base, without separators at either end; empty when folder is not
// below base.
std::string RelativeFolder(const std::string& folder, const std::string& base) {
    if (folder.size() <= base.size() || folder.compare(0, base.size(), base) != 0)
        return "";
    std::string rest = LocalName(folder.substr(base.size()));
    while (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    while (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    return rest;
}

// The file an entry stands for in the install folder. Throws for an entry that must fail the
// check: a name with a control character, a name or digest that does not fit a task (more than
// 63 bytes), or a name that would leave the install folder or land on the updater's own files.
std::string LocalPathOf(const ManifestEntry& entry, const InstallPlace& place) {
    // First, as every reason below names the file in the log.
    if (HasControl(entry.filename))
        throw std::runtime_error("name with a control character: " + ShownName(entry.filename));
    // A task holds 63 bytes of each text, and a name must not reach outside the install
    // folder: such an entry fails the check rather than being cut or followed.
    if (entry.filename.size() > kLongestEntryText || entry.md5.size() > kLongestEntryText)
        throw std::runtime_error("name or digest too long for a task: " + entry.filename);
    if (!IsContainedName(entry.filename))
        throw std::runtime_error("name outside the install folder: " + entry.filename);
    // The log, the settings and the download folder are the updater's own while it runs: a
    // file installed over them would lose the run's lines or feed the next run's downloads.
    if (IsUpdaterOwnName(entry.filename, place.own_ini_name,
                         RelativeFolder(place.download_folder, place.install_folder)))
        throw std::runtime_error("name of the updater's own file: " + entry.filename);
    return InstalledPath(place.install_folder, entry.filename);
}

// The digest of a file that was there when the plan looked, or none when it has gone since
// (an antivirus's quarantine, the lobby removing it): it is then missing, as if it had never
// been there. A file that is still there and cannot be read fails the plan.
std::optional<std::string>
DigestUnlessGone(const std::string& local,
                 const std::function<std::string(const std::string&)>& file_md5) {
    try {
        return file_md5 ? file_md5(local) : GetFileMd5(local);
    } catch (const std::exception&) {
        if (!PathFileExistsA(local.c_str()))
            return std::nullopt;
        throw;
    }
}

void PlanEntries(const ManifestEntries& contents, const InstallPlace& place, DigestCache* cache,
                 UpdatePlan& plan, std::size_t& at) {
    const std::vector<ManifestEntry>& entries = contents.entries;
    // Where each entry's file is, up to the first entry that stops or fails the plan, as the
    // plan never goes past it. A file that the manifest lists again shares with its first entry
    // all that is learnt of it, so that a duplicate costs no more than the look at its name.
    std::vector<std::optional<KnownFile>> known(entries.size());
    std::vector<std::size_t> first_of(entries.size());
    std::unordered_map<std::string_view, std::size_t> first_entry;
    std::size_t planned = 0;
    for (; planned < entries.size(); ++planned) {
        if (entries[planned].filesize == 0)
            break;
        KnownFile file;
        try {
            file.local = LocalPathOf(entries[planned], place);
        } catch (const std::exception&) {
            break;
        }
        known[planned] = std::move(file);
        first_of[planned] = first_entry.emplace(known[planned]->local, planned).first->second;
    }
    // Whether each file is there, with one look at it when the cache vouches for it: an
    // unchanged client costs no more than that.
    std::vector<std::string> remembered(entries.size());
    auto look = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (first_of[i] != i)
                continue;
            KnownFile& file = *known[i];
            bool seen = false;
            if (cache)
                remembered[i] = cache->Lookup(file.local, &seen);
            file.exists = seen || PathFileExistsA(file.local.c_str());
        }
    };
    // A look at a file is mostly the system's time: a large client is looked at from two
    // threads.
    constexpr std::size_t kSplitFrom = 1024;
    if (planned >= kSplitFrom) {
        const std::size_t half = planned / 2;
        std::thread second([&] { look(half, planned); });
        look(0, half);
        second.join();
    } else {
        look(0, planned);
    }
    // The files read ahead: those that are there, each for its first entry.
    std::vector<std::string> paths(entries.size());
    for (std::size_t i = 0; i < planned; ++i) {
        known[i]->exists = known[first_of[i]]->exists;
        if (first_of[i] == i && known[i]->exists)
            paths[i] = known[i]->local;
    }
    DigestReadAhead digests(std::move(paths), std::move(remembered), cache);
    for (at = 0; at < entries.size(); ++at) {
        const std::size_t first = first_of[at];
        const PlanResult result = PlanEntry(
            entries[at], place, plan,
            [&digests, first](const std::string& path) { return digests.Get(first, path); },
            known[at] ? &*known[at] : nullptr);
        if (result == PlanResult::Stopped)
            return;
    }
    if (contents.unreadable) {
        plan.end = PlanEnd::Failed;
        plan.last = *contents.unreadable;
        plan.why = contents.unreadable_why;
    }
}

} // namespace

std::string InstalledPath(const std::string& install_folder, std::string_view name) {
    if (IsLobbyName(name))
        return install_folder + product::kLobbyExe;
    return install_folder + LocalName(name);
}

PlanResult PlanEntry(const ManifestEntry& entry, const InstallPlace& place, UpdatePlan& plan,
                     const std::function<std::string(const std::string&)>& file_md5,
                     const KnownFile* known) {
    if (entry.filesize == 0) {
        plan.end = PlanEnd::ZeroSize;
        plan.last = entry;
        return PlanResult::Stopped;
    }
    const std::string local = known ? known->local : LocalPathOf(entry, place);
    const bool exists = known ? known->exists : PathFileExistsA(local.c_str()) != FALSE;
    const std::optional<std::string> digest =
        exists ? DigestUnlessGone(local, file_md5) : std::nullopt;
    if (digest == entry.md5)
        return PlanResult::Current;
    plan.files.push_back(entry);
    std::vector<ManifestPatch>& patches = plan.files.back().patches;
    const auto from_here =
        std::find_if(patches.begin(), patches.end(),
                     [&](const ManifestPatch& p) { return p.from_md5 == digest; });
    if (from_here == patches.end())
        patches.clear();
    else
        patches = {*from_here};
    plan.total_bytes += entry.filesize;
    return PlanResult::Queued;
}

UpdatePlan PlanUpdate(const ManifestEntries& contents, const InstallPlace& place,
                      DigestCache* cache) {
    UpdatePlan plan;
    std::size_t at = 0;
    try {
        PlanEntries(contents, place, cache, plan, at);
    } catch (const std::exception& e) {
        plan.end = PlanEnd::Failed;
        plan.last = at < contents.entries.size() ? contents.entries[at] : ManifestEntry{};
        plan.why = e.what();
    }
    return plan;
}

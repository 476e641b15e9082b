/*
 * Reads the manifests lying in the tree and answers two questions from them: what they still need,
 * for pruning, and whether another manifest names one of our files with other content, for
 * publishing. The two differ in how they take a manifest that cannot be read: pruning stops with
 * PublishFailure, since a guess could remove something in use, while the search for clashes passes
 * over it. Names in manifests are in code page 936 and are converted before they are compared with
 * names on disk.
 */
#include "tools/publish/served_manifests.h"

#include "format/manifest.h"
#include "format/server.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/services/xml.h"
#include "product/product.h"
#include "tools/publish/failure.h"
#include "updater/engine/check/read_manifest.h"
#include "updater/engine/names.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace publish {
namespace {

std::string ReadBytes(std::ifstream& in) {
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Clients request a name's "\" as "/", so either spelling names the same package.
std::string OnDisk(const std::string& filename) {
    // Converted before the replacement, because in code page 936 the byte of a backslash can also
    // be the second half of a two-byte character.
    std::string name = pv::GbkToUtf8(filename);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

} // namespace

std::optional<std::vector<ServedEntry>> ServedEntries(const fs::path& manifest) {
    std::ifstream in(manifest, std::ios::binary);
    const std::string bytes = ReadBytes(in);
    // A file that did not open and one that does not parse give the same answer, none, which
    // differs from the empty list of a manifest without entries.
    const auto document = in ? pv::XmlDocument::Parse(bytes) : nullptr;
    if (!document) {
        return std::nullopt;
    }
    std::vector<ServedEntry> entries;
    for (const pv::XmlNode& node : document->SelectNodes(kManifestEntriesPath)) {
        ServedEntry entry;
        if (node.IsElement() && node.GetAttribute(kFilenameAttribute, entry.filename)) {
            // The digest is optional: an entry without one is still listed, with md5 unset, so its
            // package still counts as named.
            if (std::string md5; node.GetAttribute(kMd5Attribute, md5)) {
                entry.md5 = std::move(md5);
            }
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

std::set<std::string> NamedPackages(const fs::path& manifest) {
    const std::optional<std::vector<ServedEntry>> entries = ServedEntries(manifest);
    if (!entries) {
        throw PublishFailure(kFailed, "not pruned: " + manifest.string() +
                                          " cannot be read as XML, so the packages it needs are "
                                          "not known; nothing was removed");
    }
    std::set<std::string> named;
    for (const ServedEntry& entry : *entries) {
        // Entries that spell one file with different slashes fall together here.
        named.insert(OnDisk(entry.filename));
    }
    return named;
}

Served ServedFiles(const fs::path& manifests, const fs::path& kept) {
    Served served;
    std::vector<fs::directory_entry> found;
    // Both folders weigh the same: what only a kept manifest names is still needed. With the error
    // code, a folder that does not exist adds nothing instead of throwing.
    for (const fs::path& folder : {manifests, kept}) {
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(folder, missing))
            found.push_back(entry);
    }
    for (const auto& entry : found) {
        if (entry.path().extension() != product::kManifestSuffix || !entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes = ReadBytes(in);
        ManifestContents contents;
        try {
            // Unlike ServedEntries, this reading also gives the patches of each entry.
            contents = ReadManifest(bytes);
        } catch (const std::runtime_error&) {
            throw PublishFailure(kFailed, "not pruned: " + entry.path().string() +
                                              " cannot be read as XML, so the patches it needs "
                                              "are not known; nothing was removed");
        }
        for (const ManifestEntry& file : contents.entries) {
            served.names.insert(OnDisk(file.filename));
            served.digests.insert(file.md5);
            // The key is the digest of the new content, a slash, and that of the version the patch
            // starts from; PrunePatches gets these keys, so both must build them in the same
            // order.
            for (const ManifestPatch& patch : file.patches)
                served.patches.insert(file.md5 + "/" + patch.from_md5);
        }
    }
    return served;
}

std::vector<std::string> Clashes(const fs::path& manifests, const std::string& name,
                                 const std::vector<Job>& jobs) {
    std::map<std::string, const Job*> ours;
    // The jobs must have their digests by now, which PlanJobs leaves unset, so this can only run
    // after RunJobs. Our names go to code page 936 first, so that LocalName gets both sides in one
    // encoding.
    for (const Job& job : jobs)
        ours.emplace(LocalName(pv::Utf8ToGbk(job.name)), &job);
    std::vector<std::string> clashes;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(manifests, error)) {
        const std::string file = entry.path().filename().string();
        // The manifest of our own name is about to be replaced, so its old digests are no clash.
        if (file.front() == '.' || !file.ends_with(product::kManifestSuffix) ||
            file == ManifestFileName(name) || !entry.is_regular_file(error))
            continue;
        try {
            const std::optional<std::vector<ServedEntry>> entries = ServedEntries(entry.path());
            if (!entries)
                continue;
            for (const ServedEntry& served : *entries) {
                const auto it = ours.find(LocalName(served.filename));
                // The same content under the same name is no clash, as one package serves both. An
                // entry without a digest has nothing to compare and is passed over.
                if (it != ours.end() && served.md5 && it->second->md5 != *served.md5)
                    clashes.push_back(it->second->name + ": " + entry.path().string() +
                                      " names it with another content, and both would be "
                                      "served from the one package " +
                                      PackagePath(it->second->name));
            }
        } catch (const pv::TextError&) {
            // Leaves the rest of this manifest; clashes already found in it stay in the list.
            continue;
        }
    }
    return clashes;
}

} // namespace publish

#include "tools/publish/placing.h"

#include "format/part_file.h"
#include "tools/publish/content_addresses.h"
#include "tools/publish/kept_manifests.h"
#include "tools/publish/sign.h"

namespace fs = std::filesystem;

namespace publish {

std::vector<ManifestFile> PlacePackages(std::vector<Job>& jobs, const ServedTree& tree,
                                        const PublishOptions& options, const std::string& version,
                                        PublishReport& report) {
    std::vector<ManifestFile> entries;
    for (auto& job : jobs) {
        if (job.reused) {
            ++report.reused;
        } else {
            job.part->Place();
            ++(job.copied_from.empty() ? report.packed : report.copied);
            report.package_bytes += job.package_size;
        }
        std::vector<ManifestFilePatch> listed;
        for (PatchJob& patch : job.patches) {
            if (patch.part) {
                MakeFolders(patch.patch.parent_path());
                patch.part->Place();
                ++report.patches;
                report.patch_bytes += patch.size;
            }
            listed.push_back({patch.from.md5, patch.size});
        }
        report.patches_listed += listed.size();
        if (options.content_addresses)
            PlaceByContent(job.package, tree.content, job.md5);
        entries.push_back(
            {job.name, job.size, version, job.md5, std::move(listed), options.content_addresses});
    }
    return entries;
}

void PlaceManifest(const std::vector<ManifestFile>& entries, const ServedTree& tree,
                   const PublishOptions& options, const std::string& sign_key,
                   PublishReport& report) {
    report.manifest = tree.Manifest(options.name);
    PartFile manifest(report.manifest, HiddenPartPath(report.manifest));
    const std::string xml = ManifestXml(entries, options.name, report.serial, report.expires);
    WriteDurably(manifest.Temporary(), xml);
    // The manifest it replaces, for the players still updating by it: --prune keeps what the
    // last ones name.
    try {
        KeepManifest(report.manifest, xml, tree.kept_manifests, options.name, report.serial - 1,
                     options.history);
    } catch (const std::exception& e) {
        report.history_problem = e.what();
    }
    const fs::path signature = tree.Signature(options.name);
    if (sign_key.empty()) {
        manifest.Place();
        // A signature of the manifest just replaced signs nothing that is served any more.
        report.removed_signature = fs::remove(signature);
        return;
    }
    // Both are written before either is renamed, so the two renames follow each other at
    // once: a client that reads the pair between them fails its check and tries again on its
    // next run.
    PartFile signed_by(signature, HiddenPartPath(signature));
    WriteDurably(signed_by.Temporary(), SignatureText(sign_key, xml));
    manifest.Place();
    signed_by.Place();
    report.signature = signature;
}

} // namespace publish

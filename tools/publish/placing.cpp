#include "tools/publish/placing.h"

#include "product/product.h"
#include "tools/publish/content_addresses.h"
#include "tools/publish/kept_manifests.h"
#include "tools/publish/leftovers.h"
#include "tools/publish/sign.h"

namespace fs = std::filesystem;

namespace publish {

std::vector<ManifestFile> PlacePackages(const std::vector<Job>& jobs, const ServedTree& tree,
                                        const PublishOptions& options, const std::string& version,
                                        PublishReport& report) {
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
    const fs::path temp =
        tree.manifests / ("." + options.name + product::kManifestSuffix + TempSuffix());
    const std::string xml = ManifestXml(entries, options.name, report.serial, report.expires);
    WriteDurably(temp, xml);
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
        fs::rename(temp, report.manifest);
        // A signature of the manifest just replaced signs nothing that is served any more.
        report.removed_signature = fs::remove(signature);
        return;
    }
    // Both are written before either is renamed, so the two renames follow each other at
    // once: a client that reads the pair between them fails its check and tries again on its
    // next run.
    const fs::path sig_temp = tree.manifests / ("." + options.name + kSignatureName + TempSuffix());
    try {
        WriteDurably(sig_temp, SignatureText(sign_key, xml));
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
    fs::rename(temp, report.manifest);
    fs::rename(sig_temp, signature);
    report.signature = signature;
}

} // namespace publish

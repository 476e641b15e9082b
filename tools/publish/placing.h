#pragma once
// A publish going into place: its packages first, then the manifest that names them, so that a
// client never reads a manifest whose packages are not there yet.
#include "tools/publish/jobs.h"
#include "tools/publish/manifest_xml.h"
#include "tools/publish/publish.h"
#include "tools/publish/served_tree.h"

#include <string>
#include <vector>

namespace publish {

// Renames each job's package and patches into place and puts its package at its address by
// content (when options ask); returns the manifest's entries, and counts in report.
std::vector<ManifestFile> PlacePackages(std::vector<Job>& jobs, const ServedTree& tree,
                                        const PublishOptions& options, const std::string& version,
                                        PublishReport& report);

// Writes the manifest of entries, and its signature when there is a key (sign_key), and keeps
// the one it replaces (tools/publish/kept_manifests.h).
void PlaceManifest(const std::vector<ManifestFile>& entries, const ServedTree& tree,
                   const PublishOptions& options, const std::string& sign_key,
                   PublishReport& report);

} // namespace publish

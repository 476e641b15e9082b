#pragma once
// What the manifests already in the tree name: read to prune what none of them needs, and to
// keep a publish from serving one package for two contents.
#include "tools/publish/jobs.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace publish {

// A file entry of a manifest in the tree, its attributes in code page 936 as it holds them.
struct ServedEntry {
    std::string filename;
    std::optional<std::string> md5;
};

// The file entries of a manifest in the tree; none when it cannot be read as XML. Throws
// pv::TextError for an entry that code page 936 cannot write.
std::optional<std::vector<ServedEntry>> ServedEntries(const std::filesystem::path& manifest);

// The package names a manifest asks for, as they lie on disk: UTF-8, "/" between folders.
// Throws PublishFailure for one that cannot be read as XML, pv::TextError as above.
std::set<std::string> NamedPackages(const std::filesystem::path& manifest);

// What the manifests in xml/, and those kept of earlier publishes, name, for pruning what
// patches and players still updating need: the files (UTF-8, "/" between folders), their
// digests and their patches ("TO/FROM").
struct Served {
    std::set<std::string> names;
    std::set<std::string> digests;
    std::set<std::string> patches;
};
// Throws PublishFailure for a manifest that cannot be read.
Served ServedFiles(const std::filesystem::path& manifests, const std::filesystem::path& kept);

// The files of this publish (of the manifest name) that another manifest of the tree names with
// another content, each as a problem that names it. A package is stored by its file's name
// alone, so the two would share it, and every player of one of them would fail that file at
// every run. Names are compared as the clients map them to files, either separator alike. A
// manifest that cannot be read is passed over, as its players fail their check anyway
// (--prune says which).
std::vector<std::string> Clashes(const std::filesystem::path& manifests, const std::string& name,
                                 const std::vector<Job>& jobs);

} // namespace publish

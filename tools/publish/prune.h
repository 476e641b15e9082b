#pragma once
// --prune: what no manifest needs any more goes from the tree.
#include "tools/publish/served_tree.h"

#include <cstddef>
#include <filesystem>

namespace publish {

struct Pruned {
    std::size_t packages = 0; // by name and by content
    std::size_t patches = 0;  // patches and kept versions
};

// Removes the packages that no manifest in xml/ names, those at addresses by content and the
// patches that neither they nor the manifests kept of earlier publishes name, and the kept
// versions beyond the newest history + 1 of each file (all of them for 0). A manifest that
// cannot be read stops it with PublishFailure before the pass that needs it removes anything.
Pruned PruneTree(const ServedTree& tree, unsigned history);

} // namespace publish

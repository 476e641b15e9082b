#include "tools/publish/patches.h"

#include "format/coder.h"
#include "format/part_file.h"
#include "format/server.h"
#include "product/product.h"
#include "tools/publish/pack.h"
#include "tools/publish/served_tree.h"
#include "updater/engine/digest.h"

#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace publish {
namespace {

// What a patch may cost at most, against the whole package: beyond it, the package serves as
// well.
constexpr std::uint64_t kPatchWorthPercent = 60;

} // namespace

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
        const fs::path work = tree / PatchWorkPath(job.md5, version.md5);
        fs::create_directories(work.parent_path(), error);
        patch.part.emplace(patch.patch, PartPath(work));
        patch.size =
            MakePatch({reinterpret_cast<const std::uint8_t*>(old.data()), old.size()}, job.source,
                      patch.part->Temporary(), job.package_size * kPatchWorthPercent / 100);
        if (patch.size > 0)
            job.patches.push_back(std::move(patch));
    }
}

std::size_t PrunePatches(const fs::path& patches, const std::set<std::string>& listed) {
    std::vector<fs::path> remove;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(patches, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() != product::kPackageSuffix || !it->is_regular_file(error))
            continue;
        const std::string patch =
            path.lexically_relative(patches).replace_extension().generic_string();
        if (!listed.contains(patch))
            remove.push_back(path);
    }
    std::size_t removed = 0;
    for (const fs::path& path : remove)
        removed += fs::remove(path, error) ? 1 : 0;
    RemoveEmptyFolders(patches);
    fs::remove(patches, error); // only when empty
    return removed;
}

} // namespace publish

#include "updater/engine/task.h"

#include "platform/win32/kernel/file_helpers.h"
#include "product/product.h"
#include "updater/engine/digest.h"
#include "updater/engine/names.h"

#include <array>

std::string TemporaryPath(const std::string& temp_folder, const DownloadTask& task) {
    std::string path = temp_folder + "/" + LocalName(task.local_name) + product::kTemporarySuffix;
    if (path.size() < static_cast<std::size_t>(MAX_PATH))
        return path;
    // The download folder is one level deeper than the install folder, so in a deep install
    // folder a file whose own path fits may have a temporary path that Windows refuses. Such a
    // file waits under a short name of its own instead, the same in every run: eight letters
    // of its name's digest. Two files of a client sharing 40 bits is most unlikely, and would
    // cost no more than a file that fails its digest check and is fetched again next time.
    Md5Context md5;
    md5.Update(task.local_name.data(), task.local_name.size());
    const std::array<std::uint8_t, 16> digest = md5.Final();
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::uint64_t bits = 0;
    for (int i = 0; i < 5; ++i)
        bits = bits << 8 | digest[static_cast<std::size_t>(i)];
    std::string name;
    for (int i = 0; i < 8; ++i, bits >>= 5)
        name += kLetters[bits & 31];
    return temp_folder + "/" + name + product::kTemporarySuffix;
}

void CreateFolders(const std::string& path) {
    pv::CreateParentFolders(path.c_str());
}

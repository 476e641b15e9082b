#include "updater/engine/fetch/transfer.h"

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/services/net.h"
#include "platform/win32/kernel/clock.h"
#include "platform/win32/kernel/files.h"
#include "product/product.h"
#include "updater/engine/plan/digest.h"
#include "updater/engine/names.h"

std::int64_t FetchContext::Now() const {
    if (clock)
        return clock();
    return static_cast<std::int64_t>(GetTickCount64());
}

std::string FetchContext::PackageUrl(const DownloadTask& task) const {
    // Two separators, as the address has always been asked for; servers take it as one.
    return base_url + product::kPackageFolder + "//" +
           pv::UrlEncodePath(pv::GbkToUtf8(LocalName(task.remote_name))) + product::kPackageSuffix;
}

std::string FileDigest(const std::string& file, const std::string& path) {
    try {
        return GetFileMd5(path);
    } catch (const pv::FileError& e) {
        throw UpdateFailure::Of(file, e);
    }
}

PartialFile::~PartialFile() {
    if (!whole_)
        DeleteFileA(path_.c_str());
}

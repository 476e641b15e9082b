#include "updater/engine/fetch/transfer.h"

#include "format/server.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/services/net.h"
#include "platform/win32/kernel/clock.h"
#include "platform/win32/kernel/files.h"
#include "updater/engine/digest.h"
#include "updater/engine/names.h"

std::int64_t FetchContext::Now() const {
    if (clock)
        return clock();
    return static_cast<std::int64_t>(GetTickCount64());
}

std::string FetchContext::PackageUrl(const DownloadTask& task) const {
    return base_url +
           PackageRequestPath(pv::UrlEncodePath(pv::GbkToUtf8(LocalName(task.remote_name))));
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

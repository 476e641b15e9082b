#include "updater/engine/fetch/patch_apply.h"

#include "format/coder.h"
#include "format/package_stream.h"
#include "format/server.h"
#include "platform/base/errors.h"
#include "platform/services/net.h"
#include "platform/win32/kernel/files.h"
#include "product/texts.h"
#include "updater/engine/digest.h"
#include "updater/engine/plan/plan.h"
#include "updater/engine/whole_file.h"

#include <optional>

namespace {

class PatchTransfer {
public:
    PatchTransfer(const FetchContext& context, Transfer& transfer, CInternetSession& session,
                  TransferPool& pool, bool& told)
        : context_(context), transfer_(transfer), task_(*transfer.task), session_(session),
          pool_(pool), told_(told) {}

    // Made or Stopped, or nullopt with why set when the patch is of no use.
    std::optional<PatchOutcome> Apply(const std::string& url, std::string& why);

private:
    bool Stopping() const { return context_.IsCancelled() || pool_.Stopping(); }

    const FetchContext& context_;
    Transfer& transfer_;
    const DownloadTask& task_;
    CInternetSession& session_;
    TransferPool& pool_;
    bool& told_;
};

std::optional<PatchOutcome> PatchTransfer::Apply(const std::string& url, std::string& why) {
    const std::uint32_t size = static_cast<std::uint32_t>(task_.size);
    const auto unusable = [&](std::string reason) -> std::optional<PatchOutcome> {
        why = std::move(reason);
        return std::nullopt;
    };
    // The version the patch starts from is the installed file, as the plan found it. Room for
    // it is made first, so that reading it never holds it twice.
    const std::string installed = InstalledPath(context_.install_folder, task_.local_name);
    const std::uint64_t old_size = InstalledSize(installed);
    if (old_size == 0)
        return unusable("the installed file cannot be read");
    if (!PatchCanStartFrom(old_size))
        return unusable("the installed file is too large to start a patch from");
    std::string old;
    old.reserve(static_cast<std::size_t>(old_size));
    if (!ReadWholeFile(installed, old) || Md5TextOf(old) != task_.patch_from)
        return unusable("the installed file is not the version the patch starts from");
    // A patch never changes at its address: caches may answer for it.
    std::unique_ptr<CHttpFile> file = session_.OpenURL(
        url.c_str(), 1, INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_ASCII, "");
    DWORD status = 0;
    if (file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status) &&
        (status < 200 || status > 299))
        return unusable("status " + std::to_string(status));
    DWORD length = 0;
    if (file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length) &&
        length != task_.patch_size)
        return unusable(std::to_string(length) + " bytes, where the manifest lists " +
                        std::to_string(task_.patch_size));
    pool_.Opened(transfer_, true, task_.patch_size);
    told_ = true;
    CreateFolders(transfer_.temporary);
    const StreamStart start{PatchProperties(old.size(), size),
                            {reinterpret_cast<const std::uint8_t*>(old.data()), old.size()}};
    PackageStream stream(transfer_.temporary, size, /*flush=*/true, &start);
    // The stream's window holds its own copy.
    std::string().swap(old);
    std::uint64_t received = 0;
    ProgressPace pace;
    char block[kBlock];
    for (;;) {
        if (Stopping())
            return PatchOutcome::Stopped;
        const unsigned n = file->Read(block, kBlock);
        if (n == 0)
            break;
        received += n;
        if (received > task_.patch_size)
            return unusable("longer than the manifest lists");
        stream.Write(block, n);
        if (pace.Due(context_.Now()))
            pool_.Progress(transfer_, received);
    }
    file->Close();
    if (received != task_.patch_size)
        return unusable("the answer ended after " + std::to_string(received) + " bytes");
    std::string decoded_why;
    if (stream.Finish(/*pad=*/true, &decoded_why) != DecodeResult::Written)
        return unusable(decoded_why.empty() ? "it does not decode" : decoded_why);
    if (GetFileMd5(transfer_.temporary) != task_.digest)
        return unusable("the file it makes has another digest");
    pool_.Ended(transfer_, received, {});
    return PatchOutcome::Made;
}

} // namespace

std::uint64_t InstalledSize(const std::string& path) {
    try {
        return CFile(path.c_str(), CFile::modeRead).GetLength();
    } catch (const pv::FileError&) {
        return 0;
    }
}

PatchOutcome ApplyPatch(const FetchContext& context, Transfer& transfer, CInternetSession& session,
                        TransferPool& pool, bool& told) {
    const DownloadTask& task = *transfer.task;
    const std::string url = context.base_url + PatchPath(task.digest, task.patch_from);
    // Whatever a patch that fails wrote could never pass its digest.
    PartialFile partial(transfer.temporary);
    std::string why;
    std::optional<PatchOutcome> outcome;
    // Any failure of the network, the disk or the decoder leaves the whole package to fetch.
    try {
        outcome = PatchTransfer(context, transfer, session, pool, told).Apply(url, why);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (outcome == PatchOutcome::Made)
        partial.Keep();
    if (outcome)
        return *outcome;
    if (context.IsCancelled() || pool.Stopping())
        return PatchOutcome::Stopped;
    pool.Log(transfer, texts::Fill(texts::kLogPatchFailed, {url + ": " + why}));
    return PatchOutcome::Unusable;
}

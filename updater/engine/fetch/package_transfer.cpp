#include "updater/engine/fetch/package_transfer.h"

#include "format/package_stream.h"
#include "platform/base/errors.h"
#include "product/texts.h"
#include "updater/engine/fetch/package_request.h"

#include <memory>

namespace {

// How streaming one answer (and the answers that continue it) ended.
struct Streamed {
    enum class End {
        Received,          // every byte is in: finishing decodes the rest, unless it is empty
        Stopped,           // the pass stops
        EarlierBytesWrong, // the file made with kept bytes failed its digest: ask for it whole
        StartOver,         // the kept bytes cannot be read back: ask for the package whole
        NotThere,          // a retry found no package at the address by content
    };
    End end;
    std::function<void()> finishing;
    std::string url; // NotThere's
};

class PackageTransfer {
public:
    PackageTransfer(const FetchContext& context, Transfer& transfer, CInternetSession& session,
                    TransferPool& pool)
        : context_(context), transfer_(transfer), task_(*transfer.task), session_(session),
          pool_(pool), kept_(std::make_shared<KeptPackage>(transfer.temporary)) {}

    TransferPool::Ran Run(bool told);

private:
    PackageAnswer Request(const KeptPackage::Kept* resume) {
        return RequestPackage(context_, task_, session_, transfer_.by_content, resume,
                              [this] { pool_.Answered(); });
    }
    Streamed Stream(OpenedPackage& opened, bool may_start_over);
    // After a transfer broke off with failure: the answer that goes on from where it stopped
    // (or from the first byte), once a retry's wait is over, in answer (Opened or NotThere);
    // false when the pass stops. Throws the failure once no retry is left.
    bool Continue(UpdateFailure failure, OpenedPackage& opened, std::uint64_t received,
                  std::size_t& retries, PackageAnswer& answer);

    const FetchContext& context_;
    Transfer& transfer_;
    const DownloadTask& task_;
    CInternetSession& session_;
    TransferPool& pool_;
    std::shared_ptr<KeptPackage> kept_;
};

TransferPool::Ran PackageTransfer::Run(bool told) {
    // What an earlier run received of the package: only the rest is asked for. A length that
    // no package of the file has names another file's.
    KeptPackage::Kept earlier = kept_->Read();
    if (earlier.length > MaxPackageSize(static_cast<std::uint32_t>(task_.size))) {
        kept_->Remove();
        earlier = {};
    }
    std::size_t retries = 0;
    bool started_over = false;
    const auto start_over = [&] {
        kept_->Remove();
        earlier = {};
    };
    for (;;) {
        PackageAnswer answer = Request(earlier.size > 0 ? &earlier : nullptr);
        switch (answer.kind) {
        case PackageAnswer::Kind::StartOver:
            start_over();
            continue;
        case PackageAnswer::Kind::NotThere:
            transfer_.by_content = false;
            pool_.Log(transfer_, texts::Fill(texts::kLogContentMissing,
                                             {answer.package.url, context_.PackageUrl(task_)}));
            continue;
        case PackageAnswer::Kind::Unanswered: {
            if (pool_.GiveBack(transfer_, answer.waited))
                return {false, {}};
            // The last connection turned away at once (by a server that still counts a
            // connection just closed, or one restarting) asks again after a wait, as a
            // transfer that broke off does.
            if (answer.waited)
                throw std::move(*answer.failure);
            const TransferPool::Retry retry = pool_.WaitToRetry(
                transfer_, retries, 0, answer.failure->what(), answer.retry_after);
            if (retry == TransferPool::Retry::Spent)
                throw std::move(*answer.failure);
            if (retry == TransferPool::Retry::Stopped)
                return {};
            continue;
        }
        case PackageAnswer::Kind::Opened:
            break;
        }
        OpenedPackage& package = answer.package;
        if (told)
            pool_.Reopened(transfer_, package.has_length ? package.length
                                                         : static_cast<std::uint32_t>(task_.size));
        else
            pool_.Opened(transfer_, package.has_length, package.length);
        told = true;
        Streamed streamed = Stream(package, !started_over);
        switch (streamed.end) {
        case Streamed::End::EarlierBytesWrong:
            // Once: the whole package from its first byte makes the file, or the installation's
            // digest check says it does not.
            pool_.Log(transfer_, texts::Fill(texts::kLogKeptBytesWrong, {package.url}));
            start_over();
            started_over = true;
            continue;
        case Streamed::End::StartOver:
            if (earlier.size == 0)
                throw UpdateFailure(task_.remote_name, "the kept bytes cannot be read", {});
            start_over();
            continue;
        case Streamed::End::NotThere:
            transfer_.by_content = false;
            pool_.Log(transfer_, texts::Fill(texts::kLogContentMissing,
                                             {streamed.url, context_.PackageUrl(task_)}));
            continue;
        case Streamed::End::Received:
        case Streamed::End::Stopped:
            return {true, std::move(streamed.finishing)};
        }
    }
}

bool PackageTransfer::Continue(UpdateFailure failure, OpenedPackage& opened, std::uint64_t received,
                               std::size_t& retries, PackageAnswer& answer) {
    // A transfer that broke off goes on where it stopped, after a wait, a few times; a server
    // that does not answer the retry costs one of them too.
    const bool continues = opened.has_length && !opened.identity.empty();
    const KeptPackage::Kept at{opened.identity, opened.length, received};
    opened.file.reset();
    int asked_seconds = 0;
    for (;;) {
        if (session_.IsAborted())
            throw failure;
        const TransferPool::Retry retry = pool_.WaitToRetry(
            transfer_, retries, continues ? received : 0, failure.what(), asked_seconds);
        if (retry == TransferPool::Retry::Spent)
            throw failure;
        if (retry == TransferPool::Retry::Stopped)
            return false;
        answer = Request(continues ? &at : nullptr);
        if (answer.kind == PackageAnswer::Kind::StartOver)
            answer = Request(nullptr);
        if (answer.kind != PackageAnswer::Kind::Unanswered)
            return true;
        failure = std::move(*answer.failure);
        asked_seconds = answer.retry_after;
    }
}

Streamed PackageTransfer::Stream(OpenedPackage& opened, bool may_start_over) {
    const std::uint32_t size = static_cast<std::uint32_t>(task_.size);
    // Each block is decoded into the temporary file as it arrives, so neither the package nor
    // the file is ever held whole.
    CreateFolders(transfer_.temporary);
    auto partial = std::make_unique<PartialFile>(transfer_.temporary);
    std::unique_ptr<PackageStream> package;
    // No body, whatever length its answer states, may run on past what any package of the
    // file takes.
    const std::uint64_t limit = MaxPackageSize(size);
    std::uint64_t& received = transfer_.arrived;
    received = 0;
    // Whether the stream holds bytes read back from what was kept.
    bool earlier_bytes = false;
    const std::shared_ptr<KeptPackage>& kept = kept_;
    // Takes an answer from its first block on. One that continues what this run has received
    // goes on into the same stream; any other starts the stream anew, after the kept bytes when
    // it continues them. False when the kept bytes cannot be read back.
    const auto take = [&](OpenedPackage& answer) {
        if (!package || answer.from != received) {
            // The stream of an answer before it holds the file until it is gone. Renamed into
            // place by the installation pass: through to the disk first.
            package.reset();
            package = std::make_unique<PackageStream>(transfer_.temporary, size, /*flush=*/true);
            // The file comes before its kept package: a disk without room for both keeps none.
            package->SetMakeRoom([kept] { kept->Drop(); });
            received = answer.from;
            earlier_bytes = false;
            if (answer.from > 0) {
                if (!kept->ReadBytes(answer.from, [&](const char* bytes, std::size_t n) {
                        package->Write(bytes, n);
                    }))
                    return false;
                kept->Continue(answer.from);
                earlier_bytes = true;
            } else if (!answer.identity.empty() && answer.has_length &&
                       answer.length >= KeptPackage::kSmallest) {
                kept->Begin(answer.identity, answer.length);
            } else {
                kept->Remove();
            }
        }
        package->Write(answer.first, answer.first_size);
        kept->Append(answer.first, answer.first_size);
        received += answer.first_size;
        return true;
    };
    if (!take(opened))
        return {Streamed::End::StartOver, {}, {}};
    ProgressPace pace;
    std::size_t retries = 0;
    char block[kBlock];
    for (;;) {
        if (pace.Due(context_.Now()))
            pool_.Progress(transfer_, received);
        if (opened.has_length && received >= opened.length)
            break;
        // A transfer cut short could never pass its digest: what it wrote goes, what it
        // received stays kept.
        if (context_.IsCancelled() || pool_.Stopping())
            return {Streamed::End::Stopped, {}, {}};
        std::optional<UpdateFailure> broke;
        unsigned n = 0;
        try {
            n = opened.file->Read(block, kBlock);
            if (n == 0 && opened.has_length)
                broke.emplace(UpdateFailure::Of(
                    task_.remote_name,
                    pv::InternetError(opened.url + ": the response ended " +
                                          std::to_string(opened.length - received) +
                                          " bytes short of its length",
                                      pv::NetFailureWords(pv::NetFailure::Reset))));
        } catch (const pv::InternetError& e) {
            broke.emplace(UpdateFailure::Of(task_.remote_name, e));
        }
        if (broke) {
            PackageAnswer again;
            if (!Continue(std::move(*broke), opened, received, retries, again))
                return {Streamed::End::Stopped, {}, {}};
            if (again.kind == PackageAnswer::Kind::NotThere)
                return {Streamed::End::NotThere, {}, again.package.url};
            opened = std::move(again.package);
            if (!take(opened))
                return {Streamed::End::StartOver, {}, {}};
            continue;
        }
        if (n == 0)
            break; // a body without a length ends when the server says it has ended
        if (received + n > limit)
            throw UpdateFailure::Logged(
                task_.remote_name,
                texts::Fill(texts::kLogPackageTooLarge, {opened.url, std::to_string(limit)}));
        package->Write(block, n);
        kept->Append(block, n);
        received += n;
    }
    // The connection goes back to the session for the next package.
    opened.file->Close();
    opened.file.reset();
    // The package is whole: nothing of it needs keeping.
    kept->Remove();

    // The rest of the decoding and the flush, which need no connection.
    Transfer& transfer = transfer_;
    TransferPool& pool = pool_;
    const auto finish =
        [&transfer, &pool, received, partial = std::shared_ptr<PartialFile>(std::move(partial)),
         package = std::shared_ptr<PackageStream>(std::move(package))](const char* digest) {
            // A package that does not decode is no failure of the pass: the installation's digest
            // check is what rejects the file, and the log says what went wrong.
            std::vector<std::string> log_lines;
            std::string why;
            const DecodeResult decoded = package->Finish(/*pad=*/true, &why);
            if (decoded == DecodeResult::CannotWrite)
                log_lines.push_back(texts::kLogCannotWrite);
            else if (decoded == DecodeResult::CannotDecode)
                log_lines.push_back(texts::kLogCannotDecode);
            if (decoded != DecodeResult::Written && !why.empty())
                log_lines.push_back(texts::Fill(texts::kLogDecodeWriteFailed, {why}));
            if (decoded == DecodeResult::Written && digest &&
                FileDigest(transfer.task->remote_name, transfer.temporary) != digest)
                return false;
            // What a failed decode left could never pass its digest: it only takes space.
            if (decoded == DecodeResult::Written)
                partial->Keep();
            pool.Ended(transfer, received, std::move(log_lines));
            return true;
        };
    if (!earlier_bytes || !may_start_over)
        return {Streamed::End::Received, [finish] { finish(nullptr); }, {}};
    // Bytes that an earlier run kept may not be the start of what the server has now (a disk
    // that lost them, a server that changed the version behind the same name): the file they
    // make is checked here, while the whole package may still be asked for in this run.
    if (!finish(task_.digest.c_str()))
        return {Streamed::End::EarlierBytesWrong, {}, {}};
    return {Streamed::End::Received, {}, {}};
}

} // namespace

TransferPool::Ran FetchPackage(const FetchContext& context, Transfer& transfer,
                               CInternetSession& session, TransferPool& pool, bool told) {
    return PackageTransfer(context, transfer, session, pool).Run(told);
}

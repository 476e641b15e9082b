#include "updater/engine/downloader.h"

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/services/net.h"
#include "platform/win32/kernel/clock.h"
#include "platform/win32/kernel/files.h"
#include "product/product.h"
#include "product/texts.h"
#include "updater/engine/digest.h"
#include "updater/engine/package.h"
#include "updater/engine/update_sink.h"
#include "updater/log/update_log.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr UINT kBlock = 8192;
// A notification's text holds at most 511 bytes.
constexpr std::size_t kNotifyTextMax = 511;
// A first block shorter than this is no package: LZMA's smallest stream is longer.
constexpr UINT kShortestPackage = 22;

// The most that an honest package of a file can take: LZMA grows incompressible bytes by a
// few percent at worst, so anything far beyond that is not the file's package.
std::uint64_t MaxPackageSize(std::uint32_t file_size) {
    return std::uint64_t{file_size} + file_size / 8 + 65536;
}

// A task that cannot be had, with what the log is to say of it; the player reads only which
// file failed.
class TaskFailure : public std::runtime_error {
public:
    explicit TaskFailure(std::vector<std::string> log_lines)
        : std::runtime_error("the package cannot be had"), log_lines_(std::move(log_lines)) {}
    const std::vector<std::string>& LogLines() const { return log_lines_; }

private:
    std::vector<std::string> log_lines_;
};

// Pages that servers answer with a success status where a package should be. Each is logged
// in its own words, naming the file or the package's address, and then with its first block.
enum class PageNames { File, PackageAddress };
struct ErrorPage {
    std::string_view start;
    const char* log_form;
    PageNames names;
};
const ErrorPage kErrorPages[] = {
    {"<html>", texts::kLogErrorPageHtml, PageNames::File},
    {"<!DOCTYPE HTML PUBLIC", texts::kLogErrorPageDoctype, PageNames::PackageAddress},
    {"<!DOCTYPE html PUBLIC ", texts::kLogErrorPageXhtml, PageNames::File},
};

// Removes a temporary file that a failed transfer left half written, which could never pass
// its digest.
class PartialFile {
public:
    explicit PartialFile(std::string path) : path_(std::move(path)) {}
    ~PartialFile() {
        if (!kept_)
            DeleteFileA(path_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    void Keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

} // namespace

struct Downloader::OpenedPackage {
    std::string url;
    std::unique_ptr<CHttpFile> file;
    bool has_length = false;
    DWORD length = 0;
    char first[kBlock];
    UINT first_size = 0;
};

PassResult Downloader::Cancelled() {
    Notify(0, 0, NotifyCancelled, nullptr);
    return PassResult::Cancelled;
}

PassResult Downloader::Fail(const std::string& text) {
    std::string cut = pv::MbCut(text, kNotifyTextMax);
    failure_text_ = cut;
    Notify(0, 0, NotifyFailed, cut.c_str());
    return PassResult::Failed;
}

std::int64_t Downloader::ProgressNow() const {
    if (progress_clock_)
        return progress_clock_();
    return static_cast<std::int64_t>(GetTickCount64());
}

Downloader::OpenedPackage Downloader::OpenPackage(const DownloadTask& task) {
    OpenedPackage package;
    package.url = PackageUrl(task);
    package.file = session_->OpenURL(package.url.c_str(), 1,
                                     INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_ASCII);
    // An error status is no package, whatever its body looks like.
    DWORD status = 0;
    if (package.file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status) &&
        (status < 200 || status > 299))
        throw TaskFailure(
            {texts::Fill(texts::kLogErrorStatus, {std::to_string(status), package.url})});
    package.has_length = package.file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                                 package.length) &&
                         package.length > 0;

    package.first_size = package.file->Read(package.first, kBlock);
    if (package.first_size < kShortestPackage)
        throw TaskFailure({});
    const std::string_view first(package.first, package.first_size);
    for (const ErrorPage& page : kErrorPages) {
        if (!first.starts_with(page.start))
            continue;
        const std::string named = page.names == PageNames::File
                                      ? std::string(task.remote_name)
                                      : base_url_ + product::kPackageFolder + "/" +
                                            task.remote_name + product::kPackageSuffix;
        // The page as text, up to its first zero byte.
        throw TaskFailure({texts::Fill(page.log_form, {named}),
                           std::string(package.first, strnlen(package.first, package.first_size))});
    }
    return package;
}

void Downloader::StreamPackage(DownloadTask& task, OpenedPackage& opened) {
    const std::uint32_t size = static_cast<std::uint32_t>(task.size);
    // Each block is decoded into the temporary file as it arrives, so neither the package nor
    // the file is ever held whole.
    const std::string temporary = TemporaryPath(task);
    CreateFolders(temporary);
    PartialFile partial(temporary);
    // Renamed into place by the installation pass: through to the disk first.
    PackageStream package(temporary, size, /*flush=*/true);
    package.Write(opened.first, opened.first_size);
    // A body without a length may not run on past what any package of the file takes.
    const std::uint64_t limit = MaxPackageSize(size);
    std::uint64_t received = opened.first_size;
    bytes_done_ += opened.first_size;
    // The window hears of a file's progress at its first block, at its last, and between them at
    // most once in kProgressInterval.
    std::int64_t last_told = 0;
    bool told = false;
    char block[kBlock];
    for (;;) {
        const std::int64_t now = ProgressNow();
        if (!told || now - last_told >= kProgressInterval) {
            Notify(static_cast<std::uint32_t>(received), bytes_done_, NotifyProgress,
                   task.remote_name);
            last_told = now;
            told = true;
        }
        if ((opened.has_length && received >= opened.length) || IsCancelled())
            break;
        const UINT n = opened.file->Read(block, kBlock);
        if (n == 0) {
            // A body without a length ends when the server says it has ended.
            if (!opened.has_length)
                break;
            throw pv::InternetError(opened.url + ": the response ended " +
                                        std::to_string(opened.length - received) +
                                        " bytes short of its length",
                                    pv::NetFailureWords(pv::NetFailure::Reset));
        }
        if (!opened.has_length && received + n > limit)
            throw TaskFailure(
                {texts::Fill(texts::kLogPackageTooLarge, {opened.url, std::to_string(limit)})});
        package.Write(block, n);
        received += n;
        bytes_done_ += n;
    }
    // Count the file with its decoded size, which is what the overall range adds up.
    bytes_done_ += size - static_cast<std::uint32_t>(received);
    Notify(static_cast<std::uint32_t>(received), bytes_done_, NotifyProgress, task.remote_name);
    opened.file->Close();
    opened.file.reset();

    // A package that does not decode is no failure of the pass: the installation's digest check
    // is what rejects the file, and the log says what went wrong.
    std::string why;
    const DecodeResult decoded = package.Finish(/*pad=*/true, &why);
    if (decoded == DecodeResult::CannotWrite)
        Log(texts::kLogCannotWrite);
    else if (decoded == DecodeResult::CannotDecode)
        Log(texts::kLogCannotDecode);
    if (decoded != DecodeResult::Written && !why.empty())
        Log(texts::Fill(texts::kLogDecodeWriteFailed, {why}));
    // What a failed decode left could never pass its digest: it only takes space. A file cut
    // short by a cancel is kept, and fails its digest on a later run.
    if (decoded == DecodeResult::Written)
        partial.Keep();
}

PassResult Downloader::DownloadAll() {
    const DownloadTask* current = nullptr;
    try {
        for (const std::unique_ptr<DownloadTask>& queued : tasks_) {
            // A kept temporary file costs no notification, so a cancel or a close that came
            // while it was digested is seen here rather than never.
            if (IsCancelled())
                return Cancelled();
            DownloadTask& task = *queued;
            current = &task;
            const std::string temporary = TemporaryPath(task);
            if (_access(temporary.c_str(), 0) == 0 && GetFileMd5(temporary) == task.digest) {
                task.state = 1;
                continue;
            }

            Notify(0, 0, NotifyFileStart, nullptr);
            OpenedPackage package = OpenPackage(task);
            // Without a length the file bar runs against the file's own size.
            Notify(0, package.has_length ? package.length : static_cast<std::uint32_t>(task.size),
                   NotifyFileSize, task.remote_name);
            StreamPackage(task, package);

            if (IsCancelled())
                return Cancelled();
            task.state = 1;
            Notify(0, 0, NotifyFileDone, task.remote_name);
        }
        if (IsCancelled())
            return Cancelled();
        Notify(0, 0, NotifyDownloadsDone, nullptr);
        return PassResult::Done;
    } catch (const pv::InternetError& e) {
        // The program is ending and cut the transfer off: that is a cancel, not a failure.
        if (session_->IsAborted())
            return Cancelled();
        // The player reads which file and, in the system's words, what went wrong; the
        // address and the details are for the log.
        Log(texts::Fill(texts::kLogDownloadFailed, {e.what()}));
        const std::string name = current ? current->remote_name : "";
        return Fail(e.Words().empty()
                        ? texts::Fill(texts::kDownloadFailed, {name})
                        : texts::Fill(texts::kDownloadFailedBecause, {name, e.Words()}));
    } catch (const pv::FileError& e) {
        return Fail(e.what());
    } catch (const TaskFailure& e) {
        for (const std::string& line : e.LogLines())
            Log(line);
        return Fail(texts::Fill(texts::kDownloadFailed, {current ? current->remote_name : ""}));
    } catch (const std::exception&) {
        return Fail(texts::Fill(texts::kDownloadFailed, {current ? current->remote_name : ""}));
    }
}

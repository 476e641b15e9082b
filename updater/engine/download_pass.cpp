#include "updater/engine/downloader.h"

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/services/net.h"
#include "platform/win32/kernel/files.h"
#include "updater/engine/digest.h"
#include "updater/engine/package.h"
#include "updater/engine/update_sink.h"
#include "updater/log/update_log.h"

#include <cstring>
#include <stdexcept>

namespace {

constexpr UINT kBlock = 8192;
// A notification's text holds at most 511 bytes.
constexpr std::size_t kNotifyTextMax = 511;

// The most that an honest package of a file can take: LZMA grows incompressible bytes by a
// few percent at worst, so anything far beyond that is not the file's package.
std::uint64_t MaxPackageSize(std::uint32_t file_size) {
    return std::uint64_t{file_size} + file_size / 8 + 65536;
}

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

bool StartsWith(const char* block, UINT length, std::string_view signature) {
    return length >= signature.size() &&
           std::memcmp(block, signature.data(), signature.size()) == 0;
}

} // namespace

std::int32_t Downloader::Cancelled() {
    Notify(0, 0, NotifyCancelled, nullptr);
    return 2;
}

std::int32_t Downloader::Fail(const std::string& text) {
    std::string cut = pv::MbCut(text, kNotifyTextMax);
    failure_text_ = cut;
    Notify(0, 0, NotifyFailed, cut.c_str());
    return 1;
}

std::int32_t Downloader::DownloadAll() {
    const std::size_t count = tasks_.size();
    const DownloadTask* current = nullptr;
    std::unique_ptr<CHttpFile> file;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            // A kept temporary file costs no notification, so a cancel or a close that came
            // while it was digested is seen here rather than never.
            if (IsCancelled())
                return Cancelled();
            DownloadTask& task = *tasks_[i];
            current = &task;
            std::string temporary = TemporaryPath(task);
            if (_access(temporary.c_str(), 0) == 0 && GetFileMd5(temporary) == task.digest) {
                task.state = 1;
                continue;
            }

            Notify(0, 0, NotifyFileStart, nullptr);
            std::string url = PackageUrl(task);
            file = session_->OpenURL(url.c_str(), 1,
                                     INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_ASCII);
            // An error status is no package, whatever its body looks like.
            DWORD status = 0;
            if (file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status) &&
                (status < 200 || status > 299)) {
                Log("下载错误 HTTP " + std::to_string(status) + " -- " + url);
                throw std::runtime_error("error status");
            }
            DWORD length = 0;
            const bool has_length =
                file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length) &&
                length > 0;

            char block[kBlock];
            const UINT first = file->Read(block, kBlock);
            const std::string block_text(block, strnlen(block, first));
            if (first < 22)
                throw std::runtime_error("first block too short");
            if (StartsWith(block, first, "<html>")) {
                Log(std::string("下载错误 szErrorHtml1 -- ") + task.remote_name);
                Log(block_text);
                throw std::runtime_error("error page");
            }
            if (StartsWith(block, first, "<!DOCTYPE HTML PUBLIC")) {
                Log("下载错误 " + base_url_ + "7Zip/" + task.remote_name + ".tl");
                Log(block_text);
                throw std::runtime_error("error page");
            }
            if (StartsWith(block, first, "<!DOCTYPE html PUBLIC ")) {
                Log(std::string("下载错误 szErrorHtml3 -- ") + task.remote_name);
                Log(block_text);
                throw std::runtime_error("error page");
            }

            // Without a length the file bar runs against the file's own size.
            Notify(0, has_length ? length : static_cast<std::uint32_t>(task.size), NotifyFileSize,
                   task.remote_name);

            // Each block is decoded into the temporary file as it arrives, so neither the
            // package nor the file is ever held whole.
            temporary = TemporaryPath(task);
            CreateFolders(temporary);
            PartialFile partial(temporary);
            PackageStream package(temporary, static_cast<std::uint32_t>(task.size));
            package.Write(block, first);
            // A body without a length may not run on past what any package of the file takes.
            const std::uint64_t limit = MaxPackageSize(static_cast<std::uint32_t>(task.size));
            std::uint64_t received = first;
            bytes_done_ += first;
            for (;;) {
                Notify(static_cast<std::uint32_t>(received), bytes_done_, NotifyProgress,
                       task.remote_name);
                if ((has_length && received >= length) || IsCancelled())
                    break;
                const UINT n = file->Read(block, kBlock);
                if (n == 0) {
                    // A body without a length ends when the server says it has ended.
                    if (!has_length)
                        break;
                    throw pv::InternetError(url + ": the response ended " +
                                                std::to_string(length - received) +
                                                " bytes short of its length",
                                            pv::NetFailureWords(pv::NetFailure::Reset));
                }
                if (!has_length && received + n > limit) {
                    Log("下载错误 " + url + " -- 文件包超过 " + std::to_string(limit) + " 字节");
                    throw std::runtime_error("package too large");
                }
                package.Write(block, n);
                received += n;
                bytes_done_ += n;
            }
            // Count the file with its decoded size, which is what the overall range adds up.
            bytes_done_ +=
                static_cast<std::uint32_t>(task.size) - static_cast<std::uint32_t>(received);
            Notify(static_cast<std::uint32_t>(received), bytes_done_, NotifyProgress,
                   task.remote_name);
            file->Close();
            file.reset();

            std::string why;
            const std::int32_t decoded = package.Finish(/*pad=*/true, &why);
            if (decoded == -1)
                Log("打开要写入的文件 -1");
            else if (decoded == -2)
                Log("解压缩错误 -2");
            if (decoded != 0 && !why.empty())
                Log("解压缩写入失败：" + why);
            // What a failed decode left could never pass its digest: it only takes space. A
            // file cut short by a cancel is kept, and fails its digest on a later run.
            if (decoded == 0)
                partial.Keep();

            if (IsCancelled())
                return Cancelled();
            task.state = 1;
            Notify(0, 0, NotifyFileDone, task.remote_name);
        }
        if (IsCancelled())
            return Cancelled();
        Notify(0, 0, NotifyDownloadsDone, nullptr);
        return 0;
    } catch (const pv::InternetError& e) {
        file.reset();
        // The program is ending and cut the transfer off: that is a cancel, not a failure.
        if (session_->IsAborted())
            return Cancelled();
        // The player reads which file and, in the system's words, what went wrong; the
        // address and the details are for the log.
        Log(std::string("下载失败：") + e.what());
        std::string text =
            std::string("下载 ") + (current ? current->remote_name : "") + " 文件失败";
        if (!e.Words().empty())
            text += "：" + e.Words();
        return Fail(text);
    } catch (const pv::FileError& e) {
        file.reset();
        return Fail(e.what());
    } catch (...) {
        file.reset();
        return Fail(std::string("下载 ") + (current ? current->remote_name : "") + " 文件失败");
    }
}

#include "updater/engine/downloader.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/net.h"
#include "platform/text.h"
#include "updater/app/update_sink.h"
#include "updater/engine/digest.h"
#include "updater/engine/package.h"
#include "updater/log/update_log.h"

#include <cstring>
#include <new>

namespace {

constexpr UINT kBlock = 8192;
// A notification's text holds at most 511 bytes.
constexpr std::size_t kNotifyTextMax = 511;

void Log(const std::string& text) {
    UpdateLog::Instance().Write(LogNotice, text.c_str());
}

bool StartsWith(const char* block, UINT length, std::string_view signature) {
    return length >= signature.size() &&
           std::memcmp(block, signature.data(), signature.size()) == 0;
}

} // namespace

std::int32_t Downloader::Fail(const std::string& text) {
    std::string cut = pv::MbCut(text, kNotifyTextMax);
    Notify(0, 0, NotifyFailed, cut.c_str());
    return 1;
}

std::int32_t Downloader::DownloadAll() {
    const std::size_t count = tasks_.size();
    const DownloadTask* current = nullptr;
    std::unique_ptr<CHttpFile> file;
    try {
        for (std::size_t i = 0; i < count; ++i) {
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
            DWORD length = 0;
            if (!file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length))
                length = 0;
            if (length == 0) {
                file->Close();
                file.reset();
                Log(std::string("访问文件失败 -- ") + task.remote_name);
                return 0;
            }

            // The whole package is held, with room for one more block; a length whose buffer
            // size does not fit 32 bits is a buffer that cannot be had.
            std::unique_ptr<char[]> buffer;
            if (length <= 0xFFFFFFFFu - kBlock)
                buffer.reset(new (std::nothrow) char[std::size_t{length} + kBlock]);
            if (!buffer) {
                file->Close();
                file.reset();
                if (messages_)
                    messages_->MessageBox(
                        "原始文件数据内存创建失败，更新提出，请关闭一些大型软件在尝试", nullptr,
                        MB_OK);
                return 0;
            }
            std::memset(buffer.get(), 0, std::size_t{length} + kBlock);

            UINT first = file->Read(buffer.get(), kBlock);
            const std::string block_text(buffer.get(), strnlen(buffer.get(), first));
            if (first < 22)
                throw std::runtime_error("first block too short");
            if (StartsWith(buffer.get(), first, "<html>")) {
                Log(std::string("下载错误 szErrorHtml1 -- ") + task.remote_name);
                Log(block_text);
                throw std::runtime_error("error page");
            }
            if (StartsWith(buffer.get(), first, "<!DOCTYPE HTML PUBLIC")) {
                Log("下载错误 " + base_url_ + "7Zip/" + task.remote_name + ".tl");
                Log(block_text);
                throw std::runtime_error("error page");
            }
            if (StartsWith(buffer.get(), first, "<!DOCTYPE html PUBLIC ")) {
                Log(std::string("下载错误 szErrorHtml3 -- ") + task.remote_name);
                Log(block_text);
                throw std::runtime_error("error page");
            }

            Notify(0, length, NotifyFileSize, task.remote_name);
            DWORD received = first;
            bytes_done_ += first;
            for (;;) {
                Notify(received, bytes_done_, NotifyProgress, task.remote_name);
                if (received >= length || IsCancelled())
                    break;
                UINT n = file->Read(buffer.get() + received, kBlock);
                if (n == 0)
                    throw pv::InternetError(url + ": the response ended " +
                                            std::to_string(length - received) +
                                            " bytes short of its length");
                received += n;
                bytes_done_ += n;
            }
            // Count the file with its decoded size, which is what the overall range adds up.
            bytes_done_ += static_cast<std::uint32_t>(task.size) - received;
            Notify(received, bytes_done_, NotifyProgress, task.remote_name);
            file->Close();
            file.reset();

            temporary = TemporaryPath(task);
            CreateFolders(temporary);
            std::int32_t decoded = DecodeToFile(buffer.get(), std::size_t{length} + kBlock,
                                                temporary, static_cast<std::uint32_t>(task.size));
            if (decoded == -1)
                Log("打开要写入的文件 -1");
            else if (decoded == -2)
                Log("解压缩错误 -2");
            buffer.reset();

            if (IsCancelled()) {
                Notify(0, 0, NotifyCancelled, nullptr);
                return 2;
            }
            task.state = 1;
            Notify(0, 0, NotifyFileDone, task.remote_name);
        }
        Notify(0, 0, NotifyDownloadsDone, nullptr);
        return 0;
    } catch (const pv::InternetError& e) {
        file.reset();
        // The program is ending and cut the transfer off: that is a cancel, not a failure.
        if (session_->IsAborted()) {
            Notify(0, 0, NotifyCancelled, nullptr);
            return 2;
        }
        return Fail(e.what());
    } catch (const pv::FileError& e) {
        file.reset();
        return Fail(e.what());
    } catch (...) {
        file.reset();
        return Fail(std::string("下载 ") + (current ? current->remote_name : "") + " 文件失败");
    }
}

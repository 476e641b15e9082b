#include "platform/services/net.h"

#include "platform/base/errors.h"
#include "platform/services/answer_headers.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
// The clocks come from <mutex>: <chrono> itself holds a "\u00b5s" literal that the GBK
// execution character set cannot take.
#include <mutex>
#include <thread>
#include <vector>

namespace pv {

namespace {

// WinINet's own words for an error, in the ANSI code page as the programs' text is: its codes
// are described by wininet.dll, not by the system's table. Empty when it has none.
std::string WinInetWords(DWORD code) {
    std::string text;
    char* message = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  GetModuleHandleA("wininet.dll"), code, 0,
                                  reinterpret_cast<char*>(&message), 0, nullptr);
    if (length && message)
        text.assign(message, length);
    if (message)
        LocalFree(message);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (code == ERROR_INTERNET_EXTENDED_ERROR) {
        DWORD detail_code = 0;
        char detail[512] = {};
        DWORD detail_length = sizeof detail;
        if (InternetGetLastResponseInfoA(&detail_code, detail, &detail_length) && detail[0])
            text += (text.empty() ? "" : ": ") + std::string(detail, detail_length);
    }
    return text;
}

// What a failure comes to for a player: WinINet's words, or where it has none (Wine has none
// for some codes), the words Windows uses.
std::string PlayerWords(DWORD code) {
    std::string words = WinInetWords(code);
    if (!words.empty())
        return words;
    switch (code) {
    case ERROR_INTERNET_TIMEOUT:
        return NetFailureWords(NetFailure::Timeout);
    case ERROR_INTERNET_CANNOT_CONNECT:
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return NetFailureWords(NetFailure::Connect);
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
        return NetFailureWords(NetFailure::Reset);
    case ERROR_HTTP_REDIRECT_FAILED:
        return NetFailureWords(NetFailure::Redirect);
    default:
        return NetFailureWords(NetFailure::Other);
    }
}

// The words with the code, for the log.
std::string WinInetText(DWORD code) {
    const std::string words = WinInetWords(code);
    if (words.empty())
        return "WinINet error " + std::to_string(code);
    return words + " (" + std::to_string(code) + ")";
}

void SetTimeout(HINTERNET handle, DWORD option, DWORD milliseconds) {
    InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds);
}

// The digits of a Content-Length; -1 for none or anything else.
long long ParseLength(const char* text) {
    if (!*text)
        return -1;
    long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > 0xFFFFFFFFFFFFll)
            return -1;
        value = value * 10 + (*p - '0');
    }
    return value;
}

} // namespace

struct HttpTransfer;

struct HttpSessionState {
    std::mutex mutex;
    std::vector<HttpTransfer*> live;
};

// The WinINet calls of one transfer, made by a thread of its own. A blocked call is not
// always ended by closing its handle (Wine's WinINet keeps waiting on the socket, and neither
// honours the timeouts set after a request has been sent), so the transfer waits for its
// calls on its own clock and, on a stall, a limit or an abort, closes the handles and leaves
// the call behind: the thread and what the call writes into belong to this object, which the
// thread keeps alive until the call returns.
struct HttpCalls {
    using Clock = std::chrono::steady_clock;
    enum class Job { none, open, read, quit };

    std::mutex mutex;
    std::condition_variable changed;
    Job job = Job::none;
    bool done = false;
    bool abandoned = false;

    // The request, set before the thread starts.
    std::string url;
    std::string agent;
    std::string extra_headers;
    DWORD flags = 0;
    DWORD stall_ms = 0;
    // Set by the caller for each call: the stall time, or what is left of the limit.
    DWORD receive_ms = 0;

    // Under mutex. Closed by whoever gets there first: the thread when it ends, the caller on
    // an abandoned call, the session's Abort.
    HINTERNET internet = nullptr;
    HINTERNET request = nullptr;
    bool closed = false;

    // What the answer's head said, read by the open while its handle is certainly open: a
    // status of 0 and a length of -1 when it did not say, and empty texts.
    DWORD status = 0;
    long long length = -1;
    AnswerHeaders answer;
    // More redirects than any server needs, or one from https to plain http.
    bool redirects_failed = false;
    static constexpr int kMaxRedirects = 10;

    // The outcome of the last job.
    BOOL ok = FALSE;
    DWORD error = 0;
    std::vector<char> buffer;
    DWORD want = 0;
    DWORD got = 0;

    // Moved on by WinINet's progress reports as well as by the calls' ends.
    Clock::time_point last_activity = Clock::now();
    bool connected = false;

    void CloseHandles() {
        if (closed)
            return;
        closed = true;
        if (request)
            InternetCloseHandle(request);
        if (internet)
            InternetCloseHandle(internet);
    }

    void Touch(bool connecting) {
        std::lock_guard<std::mutex> lock(mutex);
        last_activity = Clock::now();
        connected = connected || connecting;
    }

    static void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
        if (!context)
            return;
        switch (status) {
        case INTERNET_STATUS_CONNECTED_TO_SERVER:
        case INTERNET_STATUS_REQUEST_SENT:
        case INTERNET_STATUS_RESPONSE_RECEIVED:
        case INTERNET_STATUS_REDIRECT:
            reinterpret_cast<HttpCalls*>(context)->Touch(status != INTERNET_STATUS_REDIRECT);
            break;
        default:
            break;
        }
    }

    // Redirects are followed here, not by WinINet: Wine's follows them without a limit, so a
    // server that redirects to itself would be asked again and again for as long as the
    // program runs, each answer counting as a sign of life.
    void Open() {
        HINTERNET root =
            InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        if (!root) {
            const DWORD code = GetLastError();
            std::lock_guard<std::mutex> lock(mutex);
            ok = FALSE;
            error = code;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (closed) {
                InternetCloseHandle(root);
                ok = FALSE;
                error = ERROR_INTERNET_OPERATION_CANCELLED;
                return;
            }
            internet = root;
        }
        InternetSetStatusCallbackA(root, &HttpCalls::OnStatus);
        SetTimeout(root, INTERNET_OPTION_CONNECT_TIMEOUT, stall_ms);
        SetTimeout(root, INTERNET_OPTION_SEND_TIMEOUT, stall_ms);
        SetTimeout(root, INTERNET_OPTION_RECEIVE_TIMEOUT, receive_ms);
        // WinINet sends these for no flag of its own, and a proxy between may hold a copy.
        const bool bypass_caches = (flags & INTERNET_FLAG_RELOAD) != 0;
        const std::string headers =
            (bypass_caches ? "Cache-Control: no-cache\r\nPragma: no-cache\r\n" : "") +
            extra_headers;
        std::string target = url;
        for (int hop = 0;; ++hop) {
            HINTERNET opened = InternetOpenUrlA(
                root, target.c_str(), headers.c_str(), static_cast<DWORD>(headers.size()),
                INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_ASCII |
                    INTERNET_FLAG_NO_AUTO_REDIRECT | flags,
                reinterpret_cast<DWORD_PTR>(this));
            const DWORD code = GetLastError();
            std::lock_guard<std::mutex> lock(mutex);
            if (opened && closed)
                InternetCloseHandle(opened);
            else
                request = opened;
            ok = request != nullptr;
            error = ok ? 0 : (closed ? ERROR_INTERNET_OPERATION_CANCELLED : code);
            if (!ok)
                return;
            // Under the lock, which an abort takes to close the handle.
            DWORD size = sizeof status;
            if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                &size, nullptr))
                status = 0;
            std::string next;
            if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
                next = Redirected(target);
            if (next.empty()) {
                char text[32] = {};
                size = sizeof text - 1;
                if (HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr))
                    length = ParseLength(text);
                answer = {HeaderText(HTTP_QUERY_ETAG), HeaderText(HTTP_QUERY_LAST_MODIFIED),
                          HeaderText(HTTP_QUERY_CONTENT_RANGE), HeaderText(HTTP_QUERY_RETRY_AFTER)};
                return;
            }
            InternetCloseHandle(request);
            request = nullptr;
            status = 0;
            if (hop == kMaxRedirects ||
                (target.rfind("https:", 0) == 0 && next.rfind("https:", 0) != 0)) {
                ok = FALSE;
                error = ERROR_HTTP_REDIRECT_FAILED;
                redirects_failed = true;
                return;
            }
            target = std::move(next);
        }
    }

    // A header of the answer as text; empty when it has none.
    std::string HeaderText(DWORD level) const {
        char text[1024] = {};
        DWORD size = sizeof text - 1;
        if (!HttpQueryInfoA(request, level, text, &size, nullptr))
            return "";
        return std::string(text, size);
    }

    // Where a redirect of target leads, as an absolute address; empty when it names none.
    std::string Redirected(const std::string& target) const {
        char location[2048] = {};
        DWORD size = sizeof location - 1;
        if (!HttpQueryInfoA(request, HTTP_QUERY_LOCATION, location, &size, nullptr) || size == 0)
            return "";
        char combined[4096] = {};
        DWORD combined_size = sizeof combined;
        if (!InternetCombineUrlA(target.c_str(), location, combined, &combined_size, ICU_NO_ENCODE))
            return "";
        return std::string(combined, combined_size);
    }

    // Waits for what has arrived rather than for a whole block, so that every arrival counts
    // as activity and the caller's clock is looked at in between.
    void Read() {
        HINTERNET handle;
        {
            std::lock_guard<std::mutex> lock(mutex);
            handle = closed ? nullptr : request;
        }
        got = 0;
        if (handle)
            SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, receive_ms);
        DWORD available = 0;
        ok = handle && InternetQueryDataAvailable(handle, &available, 0, 0);
        if (ok && available > 0) {
            buffer.resize(std::max<std::size_t>(buffer.size(), want));
            ok = InternetReadFile(handle, buffer.data(), std::min(available, want), &got);
        }
        error = ok ? 0 : (handle ? GetLastError() : ERROR_INTERNET_OPERATION_CANCELLED);
    }

    static void Run(std::shared_ptr<HttpCalls> self) {
        std::unique_lock<std::mutex> lock(self->mutex);
        for (;;) {
            self->changed.wait(lock, [&] { return self->job != Job::none || self->abandoned; });
            if (self->abandoned || self->job == Job::quit)
                break;
            const Job job = self->job;
            lock.unlock();
            if (job == Job::open)
                self->Open();
            else
                self->Read();
            lock.lock();
            self->job = Job::none;
            self->done = true;
            self->last_activity = Clock::now();
            self->changed.notify_all();
        }
        self->CloseHandles();
    }
};

struct HttpTransfer {
    using Clock = std::chrono::steady_clock;

    CInternetSession* session;
    std::string url;
    int stall_seconds;
    // When the whole answer is due; the epoch when there is no such limit.
    Clock::time_point deadline{};
    std::shared_ptr<HttpCalls> calls = std::make_shared<HttpCalls>();
    std::thread thread;

    long long length = -1;
    unsigned long long received = 0;
    bool ended = false;

    HttpTransfer(CInternetSession* owner, std::string target, int limit_seconds,
                 std::string_view headers)
        : session(owner), url(std::move(target)), stall_seconds(owner->GetStallTimeout()) {
        if (limit_seconds > 0)
            deadline = Clock::now() + std::chrono::seconds(limit_seconds);
        calls->url = url;
        calls->extra_headers = headers;
        calls->agent = session->agent_;
        calls->stall_ms = static_cast<DWORD>(stall_seconds) * 1000;
        thread = std::thread(&HttpCalls::Run, calls);
        std::lock_guard<std::mutex> lock(session->state_->mutex);
        session->state_->live.push_back(this);
    }

    ~HttpTransfer() {
        {
            std::lock_guard<std::mutex> lock(session->state_->mutex);
            auto& live = session->state_->live;
            live.erase(std::remove(live.begin(), live.end(), this), live.end());
        }
        bool idle;
        {
            std::lock_guard<std::mutex> lock(calls->mutex);
            idle = !calls->abandoned;
            calls->job = HttpCalls::Job::quit;
            calls->changed.notify_all();
        }
        // An abandoned call may never return; its thread ends by itself if it does.
        if (idle)
            thread.join();
        else
            thread.detach();
    }

    // Under the session's lock: wakes the caller, and ends the call under way where closing
    // its handles can.
    void Abort() {
        std::lock_guard<std::mutex> lock(calls->mutex);
        calls->CloseHandles();
        calls->changed.notify_all();
    }

    // A stall or a limit is a timeout of our own clock: said in WinINet's words for one.
    [[noreturn]] void Abandon(const std::string& why, bool timeout = true) {
        {
            std::lock_guard<std::mutex> lock(calls->mutex);
            calls->abandoned = true;
            calls->CloseHandles();
            calls->changed.notify_all();
        }
        if (!timeout)
            throw InternetError(url + ": " + why);
        throw InternetError(url + ": " + why + " (" + WinInetText(ERROR_INTERNET_TIMEOUT) + ")",
                            PlayerWords(ERROR_INTERNET_TIMEOUT));
    }

    void ThrowIfAborted() const {
        if (session->IsAborted())
            throw InternetError(url + ": the transfer was aborted");
    }

    // Runs one call and waits for it as long as the server shows signs of life, the limit
    // allows and nobody aborts.
    void Call(HttpCalls::Job job) {
        ThrowIfAborted();
        const auto stall = std::chrono::seconds(stall_seconds);
        bool limited = false;
        std::unique_lock<std::mutex> lock(calls->mutex);
        calls->receive_ms = calls->stall_ms;
        if (deadline != Clock::time_point{}) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < calls->receive_ms) {
                calls->receive_ms = static_cast<DWORD>(std::max<long long>(left.count(), 1));
                limited = true;
            }
        }
        calls->job = job;
        calls->done = false;
        calls->last_activity = Clock::now();
        calls->changed.notify_all();
        for (;;) {
            if (calls->done)
                break;
            if (session->IsAborted()) {
                lock.unlock();
                Abandon("the transfer was aborted", false);
            }
            const auto now = Clock::now();
            if (deadline != Clock::time_point{} && now >= deadline) {
                lock.unlock();
                Abandon("the answer did not arrive whole in time");
            }
            if (now - calls->last_activity >= stall) {
                const bool connected = calls->connected;
                lock.unlock();
                const std::string seconds = std::to_string(stall_seconds);
                Abandon(connected ? "the server sent nothing for " + seconds + " seconds"
                                  : "no connection to the server within " + seconds + " seconds");
            }
            auto until = calls->last_activity + stall;
            if (deadline != Clock::time_point{})
                until = std::min(until, deadline);
            calls->changed.wait_until(lock, until);
        }
        lock.unlock();
        ThrowIfAborted();
        if (!calls->ok) {
            const std::string words = WinInetText(calls->error);
            const std::string player = PlayerWords(calls->error);
            const std::string seconds = std::to_string(stall_seconds);
            if (calls->redirects_failed)
                throw InternetError(url + ": redirected more than " +
                                        std::to_string(HttpCalls::kMaxRedirects) +
                                        " times, or from https to http (" + words + ")",
                                    player, InternetError::Kind::Redirects);
            // WinINet's own timeouts, where they work, come to the same as ours.
            if (calls->error == ERROR_INTERNET_TIMEOUT && limited)
                throw InternetError(
                    url + ": the answer did not arrive whole in time (" + words + ")", player);
            if (calls->error == ERROR_INTERNET_TIMEOUT)
                throw InternetError(url +
                                        (calls->connected
                                             ? ": the server sent nothing for "
                                             : ": no connection to the server within ") +
                                        seconds + " seconds (" + words + ")",
                                    player);
            throw InternetError(url + ": " + words, player);
        }
    }

    void Open(DWORD flags) {
        calls->flags = flags;
        Call(HttpCalls::Job::open);
        length = calls->length;
    }

    UINT Read(char* out, UINT count) {
        UINT got = 0;
        while (got < count && !ended) {
            calls->want = std::min<DWORD>(count - got, 65536);
            Call(HttpCalls::Job::read);
            const DWORD n = calls->got;
            if (n == 0) {
                ended = true;
                // WinINet ends a body quietly when the connection closes early.
                if (length >= 0 && received < static_cast<unsigned long long>(length))
                    throw InternetError(url + ": " + WinInetText(ERROR_INTERNET_CONNECTION_RESET) +
                                            " (the body ended after " + std::to_string(received) +
                                            " of " + std::to_string(length) + " bytes)",
                                        PlayerWords(ERROR_INTERNET_CONNECTION_RESET));
                break;
            }
            std::memcpy(out + got, calls->buffer.data(), n);
            got += n;
            received += n;
        }
        return got;
    }

    static std::unique_ptr<HttpTransfer> Start(CInternetSession& session, const char* url,
                                               int limit_seconds, DWORD flags,
                                               std::string_view headers) {
        std::string target = url ? url : "";
        if (session.IsAborted())
            throw InternetError(target + ": the transfer was aborted");
        auto transfer =
            std::make_unique<HttpTransfer>(&session, std::move(target), limit_seconds, headers);
        transfer->Open(flags);
        return transfer;
    }
};

void AllowConnectionsPerServer(int count) {
    // Process-wide options, set with no handle; both HTTP versions, as servers answer either.
    DWORD value = static_cast<DWORD>(std::max(count, 1));
    InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &value, sizeof value);
    InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &value, sizeof value);
}

} // namespace pv

CInternetSession::CInternetSession(std::string agent)
    : agent_(std::move(agent)), state_(std::make_unique<pv::HttpSessionState>()) {}

CInternetSession::~CInternetSession() = default;

void CInternetSession::SetStallTimeout(int seconds) {
    stall_seconds_.store(std::max(seconds, 1), std::memory_order_relaxed);
}

std::unique_ptr<CHttpFile> CInternetSession::Open(const char* url, int limit_seconds, DWORD flags,
                                                  std::string_view headers) {
    return std::unique_ptr<CHttpFile>(
        new CHttpFile(pv::HttpTransfer::Start(*this, url, limit_seconds, flags, headers)));
}

void CInternetSession::Abort() {
    aborted_.store(true, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (pv::HttpTransfer* t : state_->live)
        t->Abort();
}

CHttpFile::CHttpFile(std::unique_ptr<pv::HttpTransfer> transfer) : transfer_(std::move(transfer)) {}

CHttpFile::~CHttpFile() = default;

BOOL CHttpFile::QueryInfo(DWORD level, DWORD& value) const {
    if (!transfer_ || !(level & HTTP_QUERY_FLAG_NUMBER))
        return FALSE;
    switch (level & ~HTTP_QUERY_FLAG_NUMBER) {
    case HTTP_QUERY_CONTENT_LENGTH:
        // Read as text: WinINet's number would wrap a length that does not fit 32 bits.
        if (transfer_->length < 0 || transfer_->length > 0xFFFFFFFFll)
            return FALSE;
        value = static_cast<DWORD>(transfer_->length);
        return TRUE;
    case HTTP_QUERY_STATUS_CODE:
        if (transfer_->calls->status == 0)
            return FALSE;
        value = transfer_->calls->status;
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CHttpFile::QueryInfo(DWORD level, std::string& text) const {
    return transfer_ && transfer_->calls->answer.Get(level, text);
}

UINT CHttpFile::Read(void* buffer, UINT count) {
    if (!transfer_)
        return 0;
    return transfer_->Read(static_cast<char*>(buffer), count);
}

void CHttpFile::Close() {
    transfer_.reset();
}

/*
 * Carries HTTP GETs over libcurl's multi interface, driven by whichever thread waits for the data.
 * Open builds an HttpTransfer on a multi handle borrowed from the session and pumps it until the
 * final headers are in; Read copies out buffered body bytes and pumps again when there are none.
 * The curl callbacks run inside Pump and record what arrived, while Pump checks for aborts,
 * deadlines and stalls between rounds. The session's mutex guards the live transfers, which Abort
 * wakes, and the idle multi handles. A transfer uses its session even in its destructor, so the
 * session must outlive its files.
 */
#include "platform/services/net.h"

#include "platform/base/ascii.h"
#include "platform/base/errors.h"
#include "platform/services/answer_headers.h"

#include <algorithm>
#include <cstring>
#include <curl/curl.h>
// The clocks come from <mutex> (through net.h): <chrono> itself holds a "\u00b5s" literal that
// the GBK execution character set cannot take.
#include <mutex>
#include <vector>

namespace pv {

namespace {

// What a failure comes to for a player: curl has English words only.
const char* PlayerWords(CURLcode code) {
    // Name lookup and certificate failures have no NetFailure value, so their words stand here. A
    // body cut short (CURLE_PARTIAL_FILE) and an empty reply count as a reset connection.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "无法解析服务器的名称或地址";
    case CURLE_COULDNT_CONNECT:
        return NetFailureWords(NetFailure::Connect);
    case CURLE_OPERATION_TIMEDOUT:
        return NetFailureWords(NetFailure::Timeout);
    case CURLE_TOO_MANY_REDIRECTS:
        return NetFailureWords(NetFailure::Redirect);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return NetFailureWords(NetFailure::Reset);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return "服务器的安全证书无效";
    default:
        return NetFailureWords(NetFailure::Other);
    }
}

} // namespace

namespace {

void InitCurl() {
    static std::once_flag once;
    // call_once leaves the flag unset when the lambda throws, so after a failed start the next
    // session tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw InternetError("the HTTP library could not be initialised");
    });
}

} // namespace

// A curl multi handle owns the connection cache, which survives the removal of an easy handle. It
// is passed about by unique_ptr, so one owner at a time drives it and cleans it up.
struct HttpMultiHandle {
    CURLM* handle = nullptr;
    HttpMultiHandle() : handle(curl_multi_init()) {
        if (!handle)
            throw InternetError("no HTTP handle could be created");
    }
    ~HttpMultiHandle() { curl_multi_cleanup(handle); }
};

struct HttpTransfer;

struct HttpSessionState {
    std::mutex mutex;
    // Not owned. A transfer adds itself at the end of its constructor and leaves in its
    // destructor, so a pointer found here under mutex is to a transfer that still exists.
    std::vector<HttpTransfer*> live;
    // Kept between transfers so that connections to the server are reused.
    std::vector<std::unique_ptr<HttpMultiHandle>> idle;

    std::unique_ptr<HttpMultiHandle> TakeMulti() {
        {
            // The lock covers this block only, so a new handle is made below without holding up
            // Abort or other transfers.
            std::lock_guard<std::mutex> lock(mutex);
            if (!idle.empty()) {
                auto multi = std::move(idle.back());
                idle.pop_back();
                return multi;
            }
        }
        return std::make_unique<HttpMultiHandle>();
    }

    void ReturnMulti(std::unique_ptr<HttpMultiHandle> multi) {
        std::lock_guard<std::mutex> lock(mutex);
        // At most two handles wait for reuse. A third is destroyed as this function ends, and its
        // cached connections close with it.
        if (idle.size() < 2)
            idle.push_back(std::move(multi));
    }

    void Register(HttpTransfer* t) {
        std::lock_guard<std::mutex> lock(mutex);
        live.push_back(t);
    }

    void Unregister(HttpTransfer* t) {
        std::lock_guard<std::mutex> lock(mutex);
        live.erase(std::remove(live.begin(), live.end(), t), live.end());
    }
};

struct HttpTransfer {
    using Clock = std::chrono::steady_clock;

    CInternetSession* session;
    std::unique_ptr<HttpMultiHandle> multi;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    // Copied from the session at construction, so SetStallTimeout changes only transfers opened
    // later.
    std::chrono::seconds stall;
    // Moved forward by every callback. It starts at construction, so the stall time also bounds
    // name lookup and connecting.
    Clock::time_point last_activity;
    bool connected = false;
    // When the whole answer is due; the epoch when there is no such limit.
    Clock::time_point deadline{};

    // The body as it arrives, handed out by Read.
    std::string pending;
    std::size_t pending_pos = 0;
    std::uint64_t body_received = 0;

    // The response in progress: its status line, whether it asks to be followed, and the
    // headers that callers may ask for by name.
    bool headers_done = false;
    bool location_seen = false;
    long block_status = 0;
    AnswerHeaders answer;

    bool done = false;
    CURLcode result = CURLE_OK;
    char error_text[CURL_ERROR_SIZE] = {};

    HttpTransfer(CInternetSession* owner, std::string target, std::unique_ptr<HttpMultiHandle> m,
                 const std::string& agent, int stall_seconds, bool bypass_caches,
                 std::string_view extra_headers)
        : session(owner), multi(std::move(m)), url(std::move(target)), stall(stall_seconds),
          last_activity(Clock::now()) {
        easy = curl_easy_init();
        if (!easy)
            throw InternetError(url + ": no HTTP handle could be created");
        if (bypass_caches) {
            headers = curl_slist_append(headers, "Cache-Control: no-cache");
            headers = curl_slist_append(headers, "Pragma: no-cache");
        }
        // Splits the lines at "\r\n" and skips empty ones. For "A: 1\r\nB: 2", end is 4, "A: 1" is
        // added and 6 bytes go; then find gives npos, so the rest, "B: 2", is the last line.
        while (!extra_headers.empty()) {
            const std::size_t end = extra_headers.find("\r\n");
            const std::string line(extra_headers.substr(0, end));
            if (!line.empty())
                headers = curl_slist_append(headers, line.c_str());
            extra_headers.remove_prefix(end == std::string_view::npos ? extra_headers.size()
                                                                      : end + 2);
        }
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
        // curl keeps a pointer to this list, and to error_text below, without copying either, so
        // both must last as long as the easy handle.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        // Redirects are held to the same two schemes, so an answer cannot lead the transfer to
        // another one that curl knows, such as file.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Signals belong to the whole process; without this, curl may use them for timeouts while
        // other threads run.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &HttpTransfer::OnConnected);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
        // A constructor that throws gets no destructor call, so the easy handle and the list are
        // released by hand here; multi, a finished member, cleans up after itself.
        if (curl_multi_add_handle(multi->handle, easy) != CURLM_OK) {
            curl_easy_cleanup(easy);
            curl_slist_free_all(headers);
            throw InternetError(url + ": the request could not be started");
        }
        session->state_->Register(this);
    }

    // The order matters. The answer is finished while everything is still in place; then the
    // transfer leaves the live list, so that Abort can no longer reach its multi. The easy handle
    // is detached before the multi goes back, so the next transfer gets it empty but with its
    // connections.
    ~HttpTransfer() {
        LetTheAnswerEnd();
        session->state_->Unregister(this);
        curl_multi_remove_handle(multi->handle, easy);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        session->state_->ReturnMulti(std::move(multi));
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<HttpTransfer*>(user);
        std::size_t n = size * count;
        // The buffer is reset only when it has been read to its end; until then new bytes go
        // behind the unread ones and pending_pos stays valid.
        if (self->pending_pos == self->pending.size()) {
            self->pending.clear();
            self->pending_pos = 0;
        }
        self->pending.append(data, n);
        self->body_received += n;
        // curl passes no body of a redirect it follows, so body bytes prove that the final headers
        // are over, whatever OnHeader made of them.
        self->headers_done = true;
        self->last_activity = Clock::now();
        // Any other number would make curl fail the transfer with a write error.
        return n;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<HttpTransfer*>(user);
        std::size_t n = size * count;
        std::string_view line(data, n);
        self->last_activity = Clock::now();
        // A status line opens a new header block, so what an earlier redirect or interim answer
        // left is dropped. In "HTTP/1.1 200 OK" the first blank is at 8, and strtol reads 200 from
        // "200 OK".
        if (StartsWithNoCase(line, "http/")) {
            self->location_seen = false;
            self->block_status = 0;
            self->answer = {};
            std::size_t blank = line.find(' ');
            if (blank != std::string_view::npos)
                self->block_status =
                    std::strtol(std::string(line.substr(blank + 1)).c_str(), nullptr, 10);
        } else if (StartsWithNoCase(line, "location:")) {
            self->location_seen = true;
        } else if (StartsWithNoCase(line, "etag:")) {
            self->answer.etag = HeaderValue(line);
        } else if (StartsWithNoCase(line, "last-modified:")) {
            self->answer.last_modified = HeaderValue(line);
        } else if (StartsWithNoCase(line, "content-range:")) {
            self->answer.content_range = HeaderValue(line);
        } else if (StartsWithNoCase(line, "retry-after:")) {
            self->answer.retry_after = HeaderValue(line);
        } else if (line == "\r\n" || line == "\n") {
            // An interim answer, or a redirect that curl is about to follow, is not the
            // response the caller asked for.
            bool interim = self->block_status >= 100 && self->block_status < 200;
            // A 302 with a Location is passed over and the next block awaited; a 304, or a 302
            // without a Location, is the final answer.
            bool followed =
                self->block_status >= 300 && self->block_status < 400 && self->location_seen;
            if (!interim && !followed)
                self->headers_done = true;
        }
        return n;
    }

    // What follows a header's name and colon, without the blanks around it.
    static std::string HeaderValue(std::string_view line) {
        // "Retry-After: 120\r\n" comes out as "120".
        line.remove_prefix(line.find(':') + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' ||
                                 line.back() == '\t'))
            line.remove_suffix(1);
        return std::string(line);
    }

    // curl calls this once a connection is ready and before the request goes out. It lets Pump
    // tell a server that was never reached from one that fell silent.
    static int OnConnected(void* user, char*, char*, int, int) {
        auto* self = static_cast<HttpTransfer*>(user);
        self->connected = true;
        self->last_activity = Clock::now();
        return CURL_PREREQFUNC_OK;
    }

    bool HasPending() const { return pending_pos < pending.size(); }

    // A body read to its length may still wait for curl to see its end: a transfer taken away
    // before that closes its connection, which the session keeps for the next request otherwise.
    void LetTheAnswerEnd() {
        curl_off_t length = -1;
        if (done || session->IsAborted() ||
            curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
            length < 0 || body_received < static_cast<std::uint64_t>(length))
            return;
        // ready never holds, so Pump runs until curl reports the end, or throws on an abort, a
        // stall or the deadline. The exception stops here because the destructor calls this.
        try {
            Pump([] { return false; });
        } catch (const InternetError&) {
        }
    }

    // Runs the transfer until ready() holds or it ends, whichever comes first. A transfer
    // that ends in failure is left to the caller (result); a stall and an abort throw here.
    template <class Ready> void Pump(Ready ready) {
        // Each round checks for an abort, lets curl do what it can without blocking, collects the
        // result, and then sleeps until there is more to do.
        for (;;) {
            if (session->IsAborted())
                throw InternetError(url + ": the transfer was aborted");
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi->handle, &running);
            if (mc != CURLM_OK)
                throw InternetError(url + ": " + curl_multi_strerror(mc),
                                    NetFailureWords(NetFailure::Other));
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi->handle, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    done = true;
                    result = msg->data.result;
                }
            }
            // Checked before the time limits, so what arrived in this round counts even if the
            // deadline has just passed.
            if (ready() || done)
                return;
            const auto now = Clock::now();
            if (deadline != Clock::time_point{} && now >= deadline)
                throw InternetError(url + ": the answer did not arrive whole in time",
                                    NetFailureWords(NetFailure::Timeout));
            auto idle = now - last_activity;
            if (idle >= stall) {
                if (!connected)
                    throw InternetError(url + ": no connection to the server within " +
                                            std::to_string(stall.count()) + " seconds",
                                        NetFailureWords(NetFailure::Connect));
                throw InternetError(url + ": the server sent nothing for " +
                                        std::to_string(stall.count()) + " seconds",
                                    NetFailureWords(NetFailure::Timeout));
            }
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(stall - idle);
            if (deadline != Clock::time_point{})
                wait = std::min(
                    wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
            // The cast to milliseconds rounds down, so 1 is added: with 0.4 ms left the wait is 1
            // ms, not a busy loop of zero waits. With 600 ms left it is 601, and with 60 seconds
            // left it is cut to 1000.
            int ms = static_cast<int>(std::clamp<long long>(wait.count() + 1, 1, 1000));
            // Returns early on socket activity or a wakeup. A wakeup sent before the call is kept
            // for it, so an abort that falls between the check above and this wait is not lost.
            mc = curl_multi_poll(multi->handle, nullptr, 0, ms, nullptr);
            if (mc != CURLM_OK)
                throw InternetError(url + ": " + curl_multi_strerror(mc),
                                    NetFailureWords(NetFailure::Other));
        }
    }

    void ThrowIfFailed() const {
        // Does nothing while the transfer still runs, so callers may use it without checking done
        // first.
        if (!done || result == CURLE_OK)
            return;
        std::string text = url + ": " + curl_easy_strerror(result);
        if (error_text[0])
            text += std::string(" (") + error_text + ")";
        throw InternetError(text, PlayerWords(result),
                            result == CURLE_TOO_MANY_REDIRECTS ? InternetError::Kind::Redirects
                                                               : InternetError::Kind::Other);
    }
};

// Each transfer drives a multi handle of its own, so there is no shared connection limit to raise.
void AllowConnectionsPerServer(int) {}

} // namespace pv

CInternetSession::CInternetSession(std::string agent)
    : agent_(std::move(agent)), state_(std::make_unique<pv::HttpSessionState>()) {
    pv::InitCurl();
}

CInternetSession::~CInternetSession() = default;

void CInternetSession::SetStallTimeout(int seconds) {
    // A stall time of 0 would fail a transfer in its first round unless it was ready or done by
    // then.
    stall_seconds_.store(std::max(seconds, 1), std::memory_order_relaxed);
}

// The flags are WinINet's: of them curl has only the bypassing of caches to do.
std::unique_ptr<CHttpFile> CInternetSession::Open(const char* url, int limit_seconds, DWORD flags,
                                                  std::string_view headers) {
    std::string target = url ? url : "";
    if (IsAborted())
        throw pv::InternetError(target + ": the transfer was aborted");
    auto transfer = std::make_unique<pv::HttpTransfer>(
        this, target, state_->TakeMulti(), agent_, GetStallTimeout(),
        (flags & INTERNET_FLAG_RELOAD) != 0, headers);
    // The limit runs from here, so it covers connecting and redirects as well as the body.
    if (limit_seconds > 0)
        transfer->deadline = pv::HttpTransfer::Clock::now() + std::chrono::seconds(limit_seconds);
    transfer->Pump([&] { return transfer->headers_done; });
    // A response that failed after its headers is the reader's to find out, once it has
    // taken what did arrive.
    if (!transfer->headers_done)
        transfer->ThrowIfFailed();
    return std::unique_ptr<CHttpFile>(new CHttpFile(std::move(transfer)));
}

void CInternetSession::Abort() {
    // The flag is set before the wakeups, so a woken Pump finds it at the top of its next round.
    // Nothing clears it: the session stays aborted.
    aborted_.store(true, std::memory_order_relaxed);
    // Held through the loop, so a transfer being destroyed waits in Unregister and its multi stays
    // valid while it is woken.
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (pv::HttpTransfer* t : state_->live)
        curl_multi_wakeup(t->multi->handle);
}

CHttpFile::CHttpFile(std::unique_ptr<pv::HttpTransfer> transfer) : transfer_(std::move(transfer)) {}

CHttpFile::~CHttpFile() = default;

BOOL CHttpFile::QueryInfo(DWORD level, DWORD& value) const {
    if (!transfer_ || !(level & HTTP_QUERY_FLAG_NUMBER))
        return FALSE;
    switch (level & ~HTTP_QUERY_FLAG_NUMBER) {
    case HTTP_QUERY_CONTENT_LENGTH: {
        // curl gives -1 when the server sent no length. A length of 4294967295 still fits; one
        // byte more gives FALSE.
        curl_off_t length = -1;
        if (curl_easy_getinfo(transfer_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) !=
                CURLE_OK ||
            length < 0 || length > 0xFFFFFFFFll)
            return FALSE;
        value = static_cast<DWORD>(length);
        return TRUE;
    }
    case HTTP_QUERY_STATUS_CODE: {
        long status = 0;
        if (curl_easy_getinfo(transfer_->easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            status <= 0)
            return FALSE;
        value = static_cast<DWORD>(status);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

BOOL CHttpFile::QueryInfo(DWORD level, std::string& text) const {
    return transfer_ && transfer_->answer.Get(level, text);
}

UINT CHttpFile::Read(void* buffer, UINT count) {
    auto* out = static_cast<char*>(buffer);
    UINT got = 0;
    // With count 100 and 60 bytes pending, 60 are copied, Pump runs, and if 70 more arrive, 40 are
    // taken and 30 stay for the next call. A count of 0 returns 0 just as the end of the body
    // does.
    while (transfer_ && got < count) {
        pv::HttpTransfer& t = *transfer_;
        if (t.HasPending()) {
            std::size_t n = std::min<std::size_t>(count - got, t.pending.size() - t.pending_pos);
            std::memcpy(out + got, t.pending.data() + t.pending_pos, n);
            t.pending_pos += n;
            got += static_cast<UINT>(n);
            continue;
        }
        // Reached only with the buffer empty, so bytes that came before a failure are copied out
        // before it is thrown.
        if (t.done) {
            t.ThrowIfFailed();
            break;
        }
        t.Pump([&] { return t.HasPending(); });
    }
    return got;
}

void CHttpFile::Close() {
    // Runs the transfer's destructor, which may wait briefly for the answer's end and then returns
    // the multi handle to the session.
    transfer_.reset();
}

#pragma once
// HTTP for the programs. One session holds the settings every request shares: the user agent,
// the proxies (on Linux those of the environment, http_proxy, https_proxy, no_proxy, as curl
// reads them; on Windows the system's settings, as WinINet reads them),
// request headers that keep caches out of the way, and the stall time. A connection reads a
// response body block by block; any thread may abort the session's transfers, so a program
// that ends never waits on a server that has stopped talking.
//
// Every failure is a pv::InternetError whose text names the URL and the cause.
#include "platform/base/wintypes.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#ifdef _WIN32
// The system's WinINet carries the transfers there; its flags and query levels are macros.
#include <wininet.h>
#else
constexpr DWORD INTERNET_FLAG_TRANSFER_ASCII = 0x00000001;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;

constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_LAST_MODIFIED = 11;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_RETRY_AFTER = 36;
constexpr DWORD HTTP_QUERY_CONTENT_RANGE = 53;
constexpr DWORD HTTP_QUERY_ETAG = 54;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;
#endif

namespace pv {
// Each target's own: what a session keeps for its transfers, and one transfer.
struct HttpSessionState;
struct HttpTransfer;
} // namespace pv

class CHttpFile;

class CInternetSession {
public:
    static constexpr int kDefaultStallTimeout = 60;

    // agent is the User-Agent text; the programs pass their application's name.
    explicit CInternetSession(std::string agent);
    ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // Seconds that a connect, or the wait for the next byte, may take before the transfer
    // fails. Values below 1 count as 1.
    void SetStallTimeout(int seconds);
    int GetStallTimeout() const { return stall_seconds_.load(std::memory_order_relaxed); }

    // Sends a GET for url and returns once the response's headers have arrived (redirects
    // followed). The HTTP status is not judged: an error page is a response like any other.
    // With INTERNET_FLAG_RELOAD (as by default) caches are bypassed: the request asks every
    // cache on its way not to answer for the server (Cache-Control and Pragma: no-cache);
    // without it, a cache may answer, as it may for what never changes at its address. On
    // Windows the flags go to WinINet besides its own. headers are more request headers, each
    // line ended by "\r\n" (headers_length bytes of them, or up to the terminating zero when
    // it is 0).
    std::unique_ptr<CHttpFile> OpenURL(const char* url, DWORD context = 1,
                                       DWORD flags = INTERNET_FLAG_TRANSFER_ASCII |
                                                     INTERNET_FLAG_RELOAD,
                                       const char* headers = nullptr, DWORD headers_length = 0);

    // OpenURL for an answer that must arrive whole, body included, within limit_seconds
    // (0: no limit besides the stall time); past it, the read under way fails. Caches are
    // bypassed.
    std::unique_ptr<CHttpFile> OpenURLWithin(const char* url, int limit_seconds);

    // Fails every transfer of this session that is under way, at once, and every later one.
    // Safe from any thread.
    void Abort();
    bool IsAborted() const { return aborted_.load(std::memory_order_relaxed); }

private:
    friend struct pv::HttpTransfer;
    // Each target's own, which OpenURL and OpenURLWithin come to.
    std::unique_ptr<CHttpFile> Open(const char* url, int limit_seconds, DWORD flags,
                                    std::string_view headers);

    std::string agent_;
    std::atomic<int> stall_seconds_{kDefaultStallTimeout};
    std::atomic<bool> aborted_{false};
    // The transfers under way, for Abort, and what is kept between them.
    std::unique_ptr<pv::HttpSessionState> state_;
};

// One response, opened by CInternetSession::OpenURL. Used by one thread at a time; only the
// session's Abort reaches it from elsewhere.
class CHttpFile {
public:
    ~CHttpFile();
    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    // HTTP_QUERY_CONTENT_LENGTH or HTTP_QUERY_STATUS_CODE, with HTTP_QUERY_FLAG_NUMBER.
    // FALSE when the response has no such value or it does not fit 32 bits.
    BOOL QueryInfo(DWORD level, DWORD& value) const;
    // HTTP_QUERY_ETAG, HTTP_QUERY_LAST_MODIFIED, HTTP_QUERY_CONTENT_RANGE or
    // HTTP_QUERY_RETRY_AFTER as the server wrote it (of the response followed to its end). FALSE
    // when the response has no such header.
    BOOL QueryInfo(DWORD level, std::string& text) const;

    // Fills buffer with the next count bytes of the body, or with fewer when the body ends.
    // 0 means the body has ended. A body cut short of its Content-Length, a stall and an
    // abort raise an internet error.
    UINT Read(void* buffer, UINT count);

    // Ends the transfer; reading afterwards returns 0. Closing twice does nothing.
    void Close();

private:
    friend class CInternetSession;
    explicit CHttpFile(std::unique_ptr<pv::HttpTransfer> transfer);
    std::unique_ptr<pv::HttpTransfer> transfer_;
};

namespace pv {

struct HttpResponse {
    DWORD status = 0;
    std::string body;
};

// A synchronous GET of the whole response, on the session's settings. With limit_seconds
// above 0 the whole answer must have arrived by then, however steadily it trickles in: past
// it the request fails as an internet error. With max_bytes above 0, so does a body longer
// than that.
HttpResponse HttpGet(CInternetSession& session, const char* url, int limit_seconds = 0,
                     std::size_t max_bytes = 0);

// Lets the program hold up to count connections to one server at once, for programs that fetch
// several things side by side. On Windows WinINet keeps to a small number of its own otherwise
// and makes the others wait; on Linux each session holds one connection at a time, so the
// number of sessions in use is the bound.
void AllowConnectionsPerServer(int count);

// Every byte of path outside the unreserved characters (letters, digits, "-._~") and "/"
// written as %XX, so that any file name reaches the server as the same bytes.
std::string UrlEncodePath(std::string_view path);

// One element of a path, of which every ASCII byte outside the unreserved characters ("/"
// included) is written as %XX, so that it can end neither the element nor the path; the bytes
// of code page 936 characters go as they are.
std::string UrlEncodeElement(std::string_view element);

// What a failed transfer comes to for a player (code page 936), in the words Windows uses for
// the same failures: for a system that has no words of its own for one.
enum class NetFailure { Connect, Timeout, Reset, Redirect, Other };
const char* NetFailureWords(NetFailure failure);

} // namespace pv

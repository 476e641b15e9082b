/*
 * Both ways of opening a URL come down to the session's Open, and HttpGet builds on them: it opens
 * the URL, takes the status, and reads blocks until Read returns 0. Failures while opening or
 * reading pass through it as exceptions, so a response that is returned is whole. The URL encoders
 * share one routine and differ only in the bytes they keep.
 */
#include "platform/services/net.h"

#include "platform/base/errors.h"
#include "platform/services/answer_headers.h"

#include <cstring>

// What HTTP needs of no system service, the same on every target: the ways into a session's
// Open, the whole-answer GET over CInternetSession and CHttpFile, the answer's named headers,
// and the percent-encoding of URL paths.

std::unique_ptr<CHttpFile> CInternetSession::OpenURL(const char* url, DWORD, DWORD flags,
                                                     const char* headers, DWORD headers_length) {
    return Open(
        url, 0, flags,
        headers ? std::string_view(headers, headers_length ? headers_length : std::strlen(headers))
                : std::string_view());
}

std::unique_ptr<CHttpFile> CInternetSession::OpenURLWithin(const char* url, int limit_seconds) {
    return Open(url, limit_seconds, INTERNET_FLAG_RELOAD, {});
}

namespace pv {

BOOL AnswerHeaders::Get(DWORD level, std::string& text) const {
    const std::string* value = level == HTTP_QUERY_ETAG            ? &etag
                               : level == HTTP_QUERY_LAST_MODIFIED ? &last_modified
                               : level == HTTP_QUERY_CONTENT_RANGE ? &content_range
                               : level == HTTP_QUERY_RETRY_AFTER   ? &retry_after
                                                                   : nullptr;
    // An empty header value counts as a missing one, and text is left untouched in both cases. A
    // level combined with HTTP_QUERY_FLAG_NUMBER matches none of the four.
    if (!value || value->empty())
        return FALSE;
    text = *value;
    return TRUE;
}

HttpResponse HttpGet(CInternetSession& session, const char* url, int limit_seconds,
                     std::size_t max_bytes) {
    std::unique_ptr<CHttpFile> file = session.OpenURLWithin(url, limit_seconds);
    HttpResponse response;
    if (!file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, response.status))
        response.status = 0;
    char block[65536];
    while (UINT n = file->Read(block, sizeof block)) {
        // Checked before the append, so the body never grows past the limit. With max_bytes
        // 100000, a first block of 65536 is kept and a second of that size throws, as 131072 is
        // too long; exactly 100000 bytes pass.
        if (max_bytes > 0 && response.body.size() + n > max_bytes)
            throw InternetError(std::string(url) + ": the answer is longer than " +
                                std::to_string(max_bytes) + " bytes");
        response.body.append(block, n);
    }
    file->Close();
    return response;
}

const char* NetFailureWords(NetFailure failure) {
    switch (failure) {
    case NetFailure::Connect:
        return "无法与服务器建立连接";
    case NetFailure::Timeout:
        return "操作超时";
    case NetFailure::Reset:
        return "与服务器的连接被重置";
    case NetFailure::Redirect:
        return "重定向失败";
    case NetFailure::Other:
        break;
    }
    // Reached for Other and for a value outside the enum.
    return "与服务器通信时出错";
}

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

template <typename Keep> std::string PercentEncode(std::string_view text, Keep keep) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // A plain char may be negative, which would make c >> 4 an index outside hex.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            // The high half comes first: a blank, 0x20, becomes "%20". "%" itself is not kept but
            // becomes "%25", so text must be encoded only once.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

std::string UrlEncodePath(std::string_view path) {
    // "a/b c" becomes "a/b%20c" here, and "a%2Fb%20c" in UrlEncodeElement.
    return PercentEncode(path, [](unsigned char c) { return IsUnreserved(c) || c == '/'; });
}

std::string UrlEncodeElement(std::string_view element) {
    return PercentEncode(element, [](unsigned char c) { return IsUnreserved(c) || c >= 0x80; });
}

} // namespace pv

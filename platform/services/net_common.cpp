/*
 * Collects a whole HTTP answer in memory under an optional byte limit, maps a kind of network
 * failure to fixed Chinese text, and percent-encodes URL parts. The two encoders share one loop
 * and differ only in the bytes they let through unchanged.
 */
#include "platform/services/net.h"

#include "platform/base/errors.h"

// What HTTP needs of no system service, the same on every target: the whole-answer GET over
// CInternetSession and CHttpFile, and the percent-encoding of URL paths.
namespace pv {

// The status is handed back, not judged: a 404 returns normally with its body, so the caller must
// look at it. A status that cannot be read becomes 0, and a max_bytes of 0 means no limit.
HttpResponse HttpGet(CInternetSession& session, const char* url, int limit_seconds,
                     std::size_t max_bytes) {
    std::unique_ptr<CHttpFile> file = session.OpenURLWithin(url, limit_seconds);
    HttpResponse response;
    if (!file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, response.status))
        response.status = 0;
    char block[65536];
    while (UINT n = file->Read(block, sizeof block)) {
        // Tested before the append, so the body never exceeds the limit: with 100000, a first
        // block of 65536 is kept and a second of 40000 throws.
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
        // Must be unsigned: a negative char would shift to a negative index into hex. Byte 0xE4
        // gives digits 14 and 4, so "%E4".
        const unsigned char c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

// A '%' is encoded too, so text that is already encoded changes again: "%20" becomes "%2520".
std::string UrlEncodePath(std::string_view path) {
    return PercentEncode(path, [](unsigned char c) { return IsUnreserved(c) || c == '/'; });
}

// Unlike UrlEncodePath, this turns '/' into "%2F" and leaves bytes from 0x80 up as they are.
std::string UrlEncodeElement(std::string_view element) {
    return PercentEncode(element, [](unsigned char c) { return IsUnreserved(c) || c >= 0x80; });
}

} // namespace pv

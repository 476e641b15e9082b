/*
 * Turns window requests and replies into single text lines and back. RemoteRequestLine writes the
 * SEND and POST lines that ParseRemoteRequest reads, and the two reply parsers read the answers.
 * Incoming numbers pass through ParseNumber, so malformed ones are refused alike everywhere.
 */
#include "platform/win32/user/remote_protocol.h"

#include "platform/win32/user/message.h"

#include <charconv>
#include <sstream>

namespace pv {

namespace {

// The whole word must be a decimal number that fits T: "12x", an overflow, or "-1" for an unsigned
// T fails.
template <typename T> bool ParseNumber(std::istringstream& in, T& out) {
    std::string word;
    if (!(in >> word)) {
        return false;
    }
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && end == word.data() + word.size();
}

} // namespace

RemoteRequest ParseRemoteRequest(const std::string& line) {
    RemoteRequest request;
    if (line.rfind("FIND ", 0) == 0) {
        request.verb = RemoteRequest::Verb::Find;
        // Takes the rest of the line, spaces included, so the line must come without its newline.
        request.className = line.substr(5);
        return request;
    }
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    const bool parsed = ParseNumber(in, request.id) && ParseNumber(in, request.msg) &&
                        ParseNumber(in, request.wParam) && ParseNumber(in, request.lParam);
    if (!parsed || (verb != "SEND" && verb != "POST")) {
        // A fresh request drops fields already filled: "SEND 5 16" has set id and msg before
        // wParam fails.
        return RemoteRequest();
    }
    request.verb = verb == "SEND" ? RemoteRequest::Verb::Send : RemoteRequest::Verb::Post;
    if (request.msg == WM_COMMAND) {
        request.lParam = 0;
    }
    return request;
}

std::string RemoteRequestLine(const char* verb, std::uintptr_t id, UINT msg, WPARAM wParam,
                              LPARAM lParam) {
    return std::string(verb) + " " + std::to_string(id) + " " + std::to_string(msg) + " " +
           std::to_string(wParam) + " " + std::to_string(lParam) + "\n";
}

LRESULT ParseRemoteResult(const std::string& reply) {
    std::istringstream in(reply);
    std::string word;
    LRESULT result = 0;
    if (!(in >> word) || word != "RESULT" || !ParseNumber(in, result)) {
        return 0;
    }
    return result;
}

bool ParseFirstWindow(const std::string& reply, std::uintptr_t& id) {
    std::istringstream in(reply);
    std::string word;
    // "WINDOWS 7 9" gives 7, the topmost; "WINDOWS" alone or an empty reply gives false.
    return in >> word && word == "WINDOWS" && ParseNumber(in, id);
}

} // namespace pv

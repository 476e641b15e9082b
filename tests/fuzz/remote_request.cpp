// A line of the window socket, read as a server reads a request and as a client reads an
// answer. Whatever the server takes, the client's own writing of it reads back the same.
#include "platform/win32/user/message.h"
#include "platform/win32/user/remote_protocol.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool SameRequest(const pv::RemoteRequest& a, const pv::RemoteRequest& b) {
    return a.verb == b.verb && a.className == b.className && a.id == b.id && a.msg == b.msg &&
           a.wParam == b.wParam && a.lParam == b.lParam;
}

// The word at the start of the line, after white space as a stream skips it.
std::string FirstWord(const std::string& line) {
    const char* blanks = " \t\n\v\f\r";
    const std::size_t begin = line.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return "";
    return line.substr(begin, line.find_first_of(blanks, begin) - begin);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The server hands over what came before the line's end.
    std::string line = pvfuzz::Bytes(data, size);
    line.resize(std::min(line.size(), line.find('\n')));

    using Verb = pv::RemoteRequest::Verb;
    const pv::RemoteRequest request = pv::ParseRemoteRequest(line);
    const bool find = line.compare(0, 5, "FIND ") == 0;
    pvfuzz::Require((request.verb == Verb::Find) == find, "FIND is the line's first five bytes");
    if (find)
        pvfuzz::Require(request.className == line.substr(5), "the class is the rest of the line");
    if (request.verb == Verb::Send || request.verb == Verb::Post) {
        const char* verb = request.verb == Verb::Send ? "SEND" : "POST";
        pvfuzz::Require(FirstWord(line) == verb, "the verb is the first word", line);
        pvfuzz::Require(request.msg != WM_COMMAND || request.lParam == 0,
                        "a command crosses without its control");
        std::string again =
            pv::RemoteRequestLine(verb, request.id, request.msg, request.wParam, request.lParam);
        pvfuzz::Require(!again.empty() && again.back() == '\n', "a request ends its line");
        again.pop_back();
        pvfuzz::Require(SameRequest(pv::ParseRemoteRequest(again), request),
                        "a client's request reads back as it was sent", line);
    }
    if (request.verb == Verb::Invalid)
        pvfuzz::Require(SameRequest(request, pv::RemoteRequest()),
                        "a refused line carries nothing");

    const LRESULT result = pv::ParseRemoteResult(line);
    if (result != 0) {
        pvfuzz::Require(FirstWord(line) == "RESULT", "a result comes in a RESULT answer", line);
        pvfuzz::Require(pv::ParseRemoteResult("RESULT " + std::to_string(result)) == result,
                        "a server's answer reads back");
    }
    std::uintptr_t id = 0;
    if (pv::ParseFirstWindow(line, id)) {
        pvfuzz::Require(FirstWord(line) == "WINDOWS", "a window comes in a WINDOWS answer", line);
        std::uintptr_t again = 0;
        pvfuzz::Require(pv::ParseFirstWindow("WINDOWS " + std::to_string(id) + " 7", again) &&
                            again == id,
                        "a server's answer reads back");
    }
    return 0;
}

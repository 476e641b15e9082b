#pragma once
// The lines of the window socket (remote_internal.h), apart from any socket: what a client
// writes and what a server reads have one definition here, and can be tried without a
// connection.
#include "platform/base/wintypes.h"

#include <cstdint>
#include <string>

namespace pv {

struct RemoteRequest {
    enum class Verb { Invalid, Find, Send, Post };
    Verb verb = Verb::Invalid;
    std::string className; // FIND: everything after "FIND ", as it came
    std::uintptr_t id = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0; // 0 for WM_COMMAND: the sender's control is no window here
};

// One request line without its end. A SEND or POST needs four decimal numbers that fit their
// types, separated by white space; anything after them is ignored. Invalid for anything else.
RemoteRequest ParseRemoteRequest(const std::string& line);

// The line a client writes for a SEND or POST ("SEND <id> <msg> <wparam> <lparam>\n").
std::string RemoteRequestLine(const char* verb, std::uintptr_t id, UINT msg, WPARAM wParam,
                              LPARAM lParam);

// The result in a "RESULT <lresult>" answer; 0 for any other answer, as for a window that is
// gone.
LRESULT ParseRemoteResult(const std::string& reply);

// The first window of a "WINDOWS <id> ..." answer; false when there is none.
bool ParseFirstWindow(const std::string& reply, std::uintptr_t& id);

} // namespace pv

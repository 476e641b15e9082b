#pragma once
// Windows of other processes. Every process that has a top-level window listens on a
// Unix-domain socket "windows-<pid>.sock" in the per-user runtime folder and answers one
// request per connection, one text line each way (the README describes the protocol):
//
//   FIND <class>                      -> WINDOWS <id> <id> ...   (top-level, topmost first)
//   SEND <id> <msg> <wparam> <lparam> -> RESULT <lresult>        (once the window handled it)
//   POST <id> <msg> <wparam> <lparam> -> POSTED 1 | POSTED 0
//
// Only integer messages cross (WM_NULL, WM_CLOSE, WM_COMMAND, WM_USER and above): a pointer
// in a parameter would mean nothing in the other process, and a listener must never take
// one. A command arrives with lParam 0, as from a menu: the sender's control handle is not a
// window here.
//
// The client side (remote.cpp) asks other processes; the server (remote_server.cpp) answers
// them. What both must agree on beyond the lines themselves (remote_protocol.h) is here.
#include "platform/base/wintypes.h"

#include <string>
#include <sys/types.h>
#include <sys/un.h>

namespace pv {

// How long either side waits for the other to take or give its line: the server for a client
// to send its request and take its answer, a client for a server to take a FIND or a POST and
// answer it. A running peer does each at once; the time only frees one side of a peer that is
// stopped or stuck, whose socket still takes connections into its backlog. Only a SEND waits
// without a limit, for as long as the window takes.
inline constexpr int kPeerSeconds = 5;

// The messages that may cross to another process.
bool CrossesProcesses(UINT msg);
// The socket's name in the runtime folder for the process pid.
std::string SocketName(pid_t pid);
// false when the path does not fit a socket address.
bool FillAddress(const std::string& path, sockaddr_un& addr);

} // namespace pv

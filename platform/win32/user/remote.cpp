// Asking other processes: finding their windows, and sending and posting to them through a
// stand-in handle here (remote_internal.h describes the protocol).
#include "platform/base/errors.h"
#include "platform/win32/kernel/runtime_dir.h"
#include "platform/win32/user/remote_internal.h"
#include "platform/win32/user/remote_protocol.h"
#include "platform/win32/user/window_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pv {

bool CrossesProcesses(UINT msg) {
    return msg == WM_NULL || msg == WM_CLOSE || msg == WM_COMMAND ||
           (msg >= WM_USER && msg <= 0xFFFF);
}

std::string SocketName(pid_t pid) {
    return "windows-" + std::to_string(pid) + ".sock";
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

namespace {

// An answer line, as a client reads it.
constexpr std::size_t kMaxReply = 1024;

using Clock = std::chrono::steady_clock;

// A SEND's: it waits for the window as long as the window takes.
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

Clock::time_point PeerDeadline() {
    return Clock::now() + std::chrono::seconds(kPeerSeconds);
}

// Whether fd became ready for events (or failed, which the next call on it tells) before the
// deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline != kNoDeadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                return false;
            }
            timeout =
                static_cast<int>(std::min<std::int64_t>(left, std::numeric_limits<int>::max()));
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, timeout);
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool WriteAll(int fd, const std::string& text, Clock::time_point deadline) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            if (!WaitFor(fd, POLLOUT, deadline)) {
                return false;
            }
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// One line without its end; false at the end of the stream, on an error, an overlong line or
// the deadline. The server ends the connection after its line, so nothing read past the end
// of the line belongs to anything else.
bool ReadLine(int fd, std::string& line, Clock::time_point deadline) {
    line.clear();
    char chunk[256];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            if (!WaitFor(fd, POLLIN, deadline)) {
                return false;
            }
            continue;
        }
        if (n <= 0) {
            return false;
        }
        const std::size_t got = static_cast<std::size_t>(n);
        const auto* end = static_cast<const char*>(std::memchr(chunk, '\n', got));
        line.append(chunk, end ? static_cast<std::size_t>(end - chunk) : got);
        if (line.size() > kMaxReply) {
            return false;
        }
        if (end) {
            return true;
        }
    }
}

struct RemoteRef {
    std::string path;
    pid_t pid = 0;
    std::uintptr_t id = 0;
};

struct RemoteTable {
    std::mutex mutex;
    std::unordered_map<HWND, RemoteRef> byHandle;
    std::map<std::pair<pid_t, std::uintptr_t>, HWND> byRemote;
};

RemoteTable& Remotes() {
    static RemoteTable* table = new RemoteTable;
    return *table;
}

bool FindRef(HWND hwnd, RemoteRef& ref) {
    RemoteTable& t = Remotes();
    std::lock_guard lock(t.mutex);
    auto it = t.byHandle.find(hwnd);
    if (it == t.byHandle.end()) {
        return false;
    }
    ref = it->second;
    return true;
}

// A connected socket, or -1. Only a refused connection removes the socket: nobody listens on
// it any more. A process that is stopped still has the kernel take connections into its
// backlog until that is full, and is merely slow; its socket stays for when it goes on.
int Connect(const std::string& path, Clock::time_point deadline) {
    sockaddr_un addr;
    if (!FillAddress(path, addr)) {
        return -1;
    }
    // With a deadline the connection must not wait for room in a backlog that a stopped
    // process never empties: a full one fails at once with EAGAIN.
    const int type = SOCK_STREAM | SOCK_CLOEXEC | (deadline == kNoDeadline ? 0 : SOCK_NONBLOCK);
    int fd = ::socket(AF_UNIX, type, 0);
    if (fd < 0) {
        return -1;
    }
    int error = 0;
    // An interrupted connect on a Unix socket has not begun connecting, so it is simply tried
    // again.
    while (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = errno;
        if (error != EINTR) {
            break;
        }
        error = 0;
    }
    if (error == EISCONN) {
        error = 0;
    } else if (error == EINPROGRESS || error == EALREADY) {
        // A Unix socket connects or fails at once, but a connection still on its way is waited
        // for like any answer.
        socklen_t size = sizeof error;
        if (!WaitFor(fd, POLLOUT, deadline) ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            error = ETIMEDOUT;
        }
    }
    if (error != 0) {
        if (error == ECONNREFUSED) {
            ::unlink(path.c_str());
        }
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one request and answers the reply line, empty when there was none by the deadline.
std::string Exchange(const std::string& path, const std::string& request,
                     Clock::time_point deadline) {
    int fd = Connect(path, deadline);
    if (fd < 0) {
        return "";
    }
    std::string reply;
    if (!WriteAll(fd, request, deadline) || !ReadLine(fd, reply, deadline)) {
        reply.clear();
    }
    ::close(fd);
    return reply;
}

HWND ProxyFor(const std::string& path, pid_t pid, std::uintptr_t id) {
    RemoteTable& t = Remotes();
    std::lock_guard lock(t.mutex);
    auto key = std::make_pair(pid, id);
    if (auto it = t.byRemote.find(key); it != t.byRemote.end()) {
        return it->second;
    }
    HWND h;
    {
        WindowSystem& sys = System();
        std::lock_guard sysLock(sys.mutex);
        h = NewHandleLocked();
    }
    t.byRemote[key] = h;
    t.byHandle[h] = RemoteRef{path, pid, id};
    return h;
}

} // namespace

bool IsRemoteHandle(HWND hwnd) {
    RemoteRef ref;
    return hwnd && FindRef(hwnd, ref);
}

LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    RemoteRef ref;
    if (!FindRef(hwnd, ref) || !CrossesProcesses(msg)) {
        return 0;
    }
    std::string request = RemoteRequestLine("SEND", ref.id, msg, wParam, lParam);
    // The exchange runs on its own thread so this one keeps handling what is sent to it.
    std::thread io;
    LRESULT result = WaitForAnswer([&](std::function<void(LRESULT)> done) {
        io = std::thread([path = ref.path, request, done = std::move(done)] {
            done(ParseRemoteResult(Exchange(path, request, kNoDeadline)));
        });
    });
    io.join();
    return result;
}

BOOL RemotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    RemoteRef ref;
    if (!FindRef(hwnd, ref) || !CrossesProcesses(msg)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const std::string request = RemoteRequestLine("POST", ref.id, msg, wParam, lParam);
    if (Exchange(ref.path, request, PeerDeadline()) != "POSTED 1") {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HWND RemoteFind(const char* className, const char* windowName) {
    // Only a class crosses; another process's window titles are not asked for.
    if (!className || windowName || std::strchr(className, '\n')) {
        return nullptr;
    }
    std::string dir;
    try {
        dir = RuntimeDir();
    } catch (const FileError&) {
        return nullptr;
    }
    std::vector<pid_t> pids;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            int pid = 0;
            char tail[16] = {};
            if (std::sscanf(e->d_name, "windows-%d%15s", &pid, tail) == 2 &&
                std::strcmp(tail, ".sock") == 0 && pid > 0 && pid != ::getpid()) {
                pids.push_back(pid);
            }
        }
        ::closedir(d);
    }
    std::sort(pids.begin(), pids.end());
    // Each process has a deadline of its own, so that a stopped one costs one deadline and
    // hides no window of the processes after it.
    for (pid_t pid : pids) {
        std::string path = dir + "/" + SocketName(pid);
        std::string reply = Exchange(path, std::string("FIND ") + className + "\n", PeerDeadline());
        std::uintptr_t id = 0;
        if (ParseFirstWindow(reply, id)) {
            return ProxyFor(path, pid, id);
        }
    }
    return nullptr;
}

} // namespace pv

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
#include "platform/errors.h"
#include "platform/runtime_dir.h"
#include "platform/window_internal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pv {

namespace {

constexpr std::size_t kMaxLine = 1024;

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

bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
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

// One line without its end; false at the end of the stream, on an error or an overlong line.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    char c;
    for (;;) {
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        if (line.size() >= kMaxLine) {
            return false;
        }
        line += c;
    }
}

template <typename T> bool ParseNumber(std::istringstream& in, T& out) {
    std::string word;
    if (!(in >> word)) {
        return false;
    }
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
    return ec == std::errc() && end == word.data() + word.size();
}

// Closed when the last holder lets go: the server thread for FIND and POST, the window's
// thread once it has answered a SEND.
struct Connection {
    int fd;
    explicit Connection(int f) : fd(f) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

std::string FindLocal(const std::string& className) {
    std::string reply = "WINDOWS";
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    for (HWND h : sys.topLevels) {
        Window* w = FindLocked(h);
        if (w && !w->destroying && EqualsNoCase(w->className, className.c_str())) {
            reply += " " + std::to_string(reinterpret_cast<std::uintptr_t>(h));
        }
    }
    return reply + "\n";
}

void Serve(const std::shared_ptr<Connection>& conn) {
    std::string line;
    if (!ReadLine(conn->fd, line)) {
        return;
    }
    if (line.rfind("FIND ", 0) == 0) {
        WriteAll(conn->fd, FindLocal(line.substr(5)));
        return;
    }
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::uintptr_t id = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool parsed = ParseNumber(in, id) && ParseNumber(in, msg) && ParseNumber(in, wParam) &&
                  ParseNumber(in, lParam);
    HWND hwnd = reinterpret_cast<HWND>(id);
    if (msg == WM_COMMAND) {
        lParam = 0;
    }
    if (!parsed || (verb != "SEND" && verb != "POST")) {
        WriteAll(conn->fd, "ERROR\n");
        return;
    }
    std::shared_ptr<MessageQueue> owner;
    {
        WindowSystem& sys = System();
        std::lock_guard lock(sys.mutex);
        if (Window* w = FindLocked(hwnd); w && CrossesProcesses(msg)) {
            owner = w->queue;
        }
    }
    if (verb == "POST") {
        bool posted = owner && PostMessageA(hwnd, msg, wParam, lParam);
        WriteAll(conn->fd, posted ? "POSTED 1\n" : "POSTED 0\n");
        return;
    }
    if (!owner) {
        WriteAll(conn->fd, "RESULT 0\n");
        return;
    }
    auto item = std::make_shared<SentMessage>();
    item->hwnd = hwnd;
    item->msg = msg;
    item->wParam = wParam;
    item->lParam = lParam;
    item->done = [conn](LRESULT result) {
        WriteAll(conn->fd, "RESULT " + std::to_string(result) + "\n");
    };
    DeliverSent(owner, std::move(item));
}

// Answers other processes from its own thread; started with the first top-level window and
// stopped when the process ends.
class Server {
public:
    ~Server() {
        if (!thread_.joinable()) {
            return;
        }
        char c = 0;
        while (::write(stop_[1], &c, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        ::close(listen_);
        ::close(stop_[0]);
        ::close(stop_[1]);
        ::unlink(path_.c_str());
    }

    void Start() {
        std::lock_guard lock(mutex_);
        if (tried_) {
            return;
        }
        tried_ = true;
        std::string dir;
        try {
            dir = RuntimeDir();
        } catch (const FileError&) {
            // Without a folder of our own, no other process can find our windows.
            return;
        }
        path_ = dir + "/" + SocketName(::getpid());
        std::string fresh = path_ + ".new";
        sockaddr_un addr;
        if (!FillAddress(fresh, addr)) {
            return;
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return;
        }
        ::unlink(fresh.c_str());
        // Listening before the name appears means a refused connection always marks a socket
        // that nobody serves any more.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 16) != 0 || ::rename(fresh.c_str(), path_.c_str()) != 0 ||
            ::pipe2(stop_, O_CLOEXEC) != 0) {
            ::unlink(fresh.c_str());
            ::close(fd);
            return;
        }
        listen_ = fd;
        thread_ = std::thread([this] { Run(); });
    }

private:
    void Run() {
        for (;;) {
            pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents) {
                return;
            }
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            auto conn = std::make_shared<Connection>(fd);
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
                peer.uid != ::geteuid()) {
                continue;
            }
            // A client that connects and says nothing must not hold up everyone else.
            timeval limit{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            Serve(conn);
        }
    }

    std::mutex mutex_;
    bool tried_ = false;
    std::string path_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

Server& TheServer() {
    static Server server;
    return server;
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

// A connected socket, or -1. A socket nobody listens on any more is removed.
int Connect(const std::string& path) {
    sockaddr_un addr;
    if (!FillAddress(path, addr)) {
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ECONNREFUSED) {
            ::unlink(path.c_str());
        }
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one request and answers the reply line, empty when there was none.
std::string Exchange(const std::string& path, const std::string& request) {
    int fd = Connect(path);
    if (fd < 0) {
        return "";
    }
    std::string reply;
    if (!WriteAll(fd, request) || !ReadLine(fd, reply)) {
        reply.clear();
    }
    ::close(fd);
    return reply;
}

std::string Request(const char* verb, const RemoteRef& ref, UINT msg, WPARAM wParam,
                    LPARAM lParam) {
    return std::string(verb) + " " + std::to_string(ref.id) + " " + std::to_string(msg) + " " +
           std::to_string(wParam) + " " + std::to_string(lParam) + "\n";
}

LRESULT ParseResult(const std::string& reply) {
    std::istringstream in(reply);
    std::string word;
    LRESULT result = 0;
    if (!(in >> word) || word != "RESULT" || !ParseNumber(in, result)) {
        return 0;
    }
    return result;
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

void EnsureRemoteServer() {
    TheServer().Start();
}

bool IsRemoteHandle(HWND hwnd) {
    RemoteRef ref;
    return hwnd && FindRef(hwnd, ref);
}

LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    RemoteRef ref;
    if (!FindRef(hwnd, ref) || !CrossesProcesses(msg)) {
        return 0;
    }
    std::string request = Request("SEND", ref, msg, wParam, lParam);
    // The exchange runs on its own thread so this one keeps handling what is sent to it.
    std::thread io;
    LRESULT result = WaitForAnswer([&](std::function<void(LRESULT)> done) {
        io = std::thread([path = ref.path, request, done = std::move(done)] {
            done(ParseResult(Exchange(path, request)));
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
    if (Exchange(ref.path, Request("POST", ref, msg, wParam, lParam)) != "POSTED 1") {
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
    for (pid_t pid : pids) {
        std::string path = dir + "/" + SocketName(pid);
        std::string reply = Exchange(path, std::string("FIND ") + className + "\n");
        std::istringstream in(reply);
        std::string word;
        std::uintptr_t id = 0;
        if (in >> word && word == "WINDOWS" && ParseNumber(in, id)) {
            return ProxyFor(path, pid, id);
        }
    }
    return nullptr;
}

} // namespace pv

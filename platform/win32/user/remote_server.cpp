// Answering other processes: the socket every process with a top-level window listens on,
// and what it does with each request (remote_internal.h describes the protocol).
#include "platform/base/errors.h"
#include "platform/win32/kernel/runtime_dir.h"
#include "platform/win32/user/remote_internal.h"
#include "platform/win32/user/remote_protocol.h"
#include "platform/win32/user/window_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace pv {

namespace {

// A request line (FIND with a class name of up to 256 characters is the longest), without
// its end; a longer one is refused.
constexpr std::size_t kMaxRequest = 512;

// Connections held at once waiting for their client, each for kPeerSeconds at most; when slots
// run out the oldest idle one goes first.
constexpr std::size_t kMaxClients = 64;
// SENDs waiting for a window's answer at once, counted apart from those.
constexpr std::size_t kMaxWaiting = 64;

using Clock = std::chrono::steady_clock;

std::string FindLocal(const std::string& className) {
    std::string reply = "WINDOWS";
    WindowSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    for (HWND h : sys.topLevels) {
        Window* w = FindLocked(h);
        if (w && !w->destroying && pv::EqualNoCase(w->className, className.c_str())) {
            reply += " " + std::to_string(reinterpret_cast<std::uintptr_t>(h));
        }
    }
    return reply + "\n";
}

// Answers to SENDs, handed from the windows' threads to the server's thread, and the request
// to stop. Each completion holds this alive, so a window that answers after the server has
// gone writes into nothing instead of into a closed descriptor.
struct Mailbox {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, LRESULT>> answers;
    bool stopping = false;
    int wake[2] = {-1, -1};

    ~Mailbox() {
        for (int fd : wake) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // With the mutex held. The pipe does not block: when it is full the server wakes anyway.
    void RingLocked() {
        char c = 0;
        while (::write(wake[1], &c, 1) < 0 && errno == EINTR) {
        }
    }
    void Answer(std::uint64_t client, LRESULT result) {
        std::lock_guard lock(mutex);
        if (!stopping) {
            answers.emplace_back(client, result);
            RingLocked();
        }
    }
};

// One connection as the server's thread sees it.
struct Client {
    enum class State { Reading, Waiting, Writing };

    Client(int f, std::uint64_t i, Clock::time_point d) : fd(f), id(i), deadline(d) {}
    ~Client() { Drop(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void Drop() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Waiting on the other end: its request still coming, or its answer not taken yet.
    bool Idle() const { return fd >= 0 && state != State::Waiting; }
    bool Waiting() const { return fd >= 0 && state == State::Waiting; }

    int fd;
    std::uint64_t id;
    State state = State::Reading;
    std::string buffer; // the request so far, or what is left of the answer
    Clock::time_point deadline;
};

// Answers other processes from its own thread; started with the first top-level window and
// stopped when the process ends. Every connection is served on its own: the thread waits on
// all of them at once, and a SEND is answered when the window's thread hands the result
// back, so neither a slow client nor a busy window holds up anyone else.
class Server {
public:
    ~Server() {
        if (!thread_.joinable()) {
            return;
        }
        {
            std::lock_guard lock(mailbox_->mutex);
            mailbox_->stopping = true;
            mailbox_->RingLocked();
        }
        thread_.join();
        ::close(listen_);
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
        auto mailbox = std::make_shared<Mailbox>();
        if (::pipe2(mailbox->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return;
        }
        ::unlink(fresh.c_str());
        // Listening before the name appears means a refused connection always marks a socket
        // that nobody serves any more.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, SOMAXCONN) != 0 || ::rename(fresh.c_str(), path_.c_str()) != 0) {
            ::unlink(fresh.c_str());
            ::close(fd);
            return;
        }
        listen_ = fd;
        mailbox_ = std::move(mailbox);
        thread_ = std::thread([this] { Run(); });
    }

private:
    void Run() {
        std::vector<pollfd> fds;
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            fds.clear();
            fds.push_back({mailbox_->wake[0], POLLIN, 0});
            if (now >= acceptAt_) {
                fds.push_back({listen_, POLLIN, 0});
            } else {
                fds.push_back({-1, 0, 0});
                next = acceptAt_;
            }
            for (const auto& c : clients_) {
                short events = c->state == Client::State::Reading   ? POLLIN
                               : c->state == Client::State::Writing ? POLLOUT
                                                                    : 0;
                fds.push_back({c->fd, events, 0});
                if (c->state != Client::State::Waiting) {
                    next = std::min(next, c->deadline);
                }
            }
            int timeout = -1;
            if (next != Clock::time_point::max()) {
                timeout = static_cast<int>(std::max<std::int64_t>(
                    0, std::chrono::ceil<std::chrono::milliseconds>(next - now).count()));
            }
            if (::poll(fds.data(), fds.size(), timeout) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[0].revents && !TakeAnswers()) {
                return;
            }
            for (std::size_t i = 0; i < clients_.size(); ++i) {
                if (fds[i + 2].revents && clients_[i]->fd >= 0) {
                    Progress(*clients_[i]);
                }
            }
            if (fds[1].revents) {
                Accept();
            }
            const Clock::time_point later = Clock::now();
            for (const auto& c : clients_) {
                if (c->Idle() && c->deadline <= later) {
                    c->Drop();
                }
            }
            std::erase_if(clients_, [](const auto& c) { return c->fd < 0; });
        }
    }

    // False once the server is asked to stop. The answers already handed over still go out
    // then: a window may answer a SEND and end its process straight after, as the lobby does
    // when asked to close for an update.
    bool TakeAnswers() {
        char drain[64];
        while (::read(mailbox_->wake[0], drain, sizeof drain) > 0) {
        }
        std::vector<std::pair<std::uint64_t, LRESULT>> answers;
        bool stopping;
        {
            std::lock_guard lock(mailbox_->mutex);
            stopping = mailbox_->stopping;
            answers.swap(mailbox_->answers);
        }
        for (const auto& [id, result] : answers) {
            // A client that left before its answer came is no longer here.
            for (const auto& c : clients_) {
                if (c->id == id && c->fd >= 0 && c->state == Client::State::Waiting) {
                    Reply(*c, "RESULT " + std::to_string(result) + "\n");
                }
            }
        }
        return !stopping;
    }

    void Progress(Client& c) {
        switch (c.state) {
        case Client::State::Reading:
            Read(c);
            break;
        case Client::State::Waiting:
            // Only a hang-up is asked for: the window's answer will find nobody.
            c.Drop();
            break;
        case Client::State::Writing:
            Flush(c);
            break;
        }
    }

    void Read(Client& c) {
        // One byte past the longest request tells an overlong one apart.
        char chunk[kMaxRequest + 1];
        const std::size_t before = c.buffer.size();
        ssize_t n = ::recv(c.fd, chunk, sizeof chunk - before, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (n <= 0) {
            c.Drop();
            return;
        }
        c.buffer.append(chunk, static_cast<std::size_t>(n));
        const std::size_t end = c.buffer.find('\n', before);
        if (end != std::string::npos) {
            c.buffer.resize(end);
            Handle(c);
        } else if (c.buffer.size() > kMaxRequest) {
            // Refused whole, so that what a client sends never grows our memory.
            Reply(c, "ERROR\n");
        }
    }

    void Handle(Client& c) {
        const RemoteRequest request = ParseRemoteRequest(c.buffer);
        c.buffer.clear();
        if (request.verb == RemoteRequest::Verb::Find) {
            Reply(c, FindLocal(request.className));
            return;
        }
        if (request.verb == RemoteRequest::Verb::Invalid) {
            Reply(c, "ERROR\n");
            return;
        }
        HWND hwnd = reinterpret_cast<HWND>(request.id);
        const UINT msg = request.msg;
        const WPARAM wParam = request.wParam;
        const LPARAM lParam = request.lParam;
        std::shared_ptr<MessageQueue> owner;
        {
            LockedWindow w(hwnd);
            if (w && CrossesProcesses(msg)) {
                owner = w->queue;
            }
        }
        if (request.verb == RemoteRequest::Verb::Post) {
            bool posted = owner && PostMessageA(hwnd, msg, wParam, lParam);
            Reply(c, posted ? "POSTED 1\n" : "POSTED 0\n");
            return;
        }
        if (!owner) {
            Reply(c, "RESULT 0\n");
            return;
        }
        // Bounded apart from the idle ones, so that a window that stops answering costs
        // descriptors up to this many and never turns away a FIND.
        if (Count(&Client::Waiting) >= kMaxWaiting) {
            Reply(c, "ERROR\n");
            return;
        }
        // No deadline while the window works: a SEND waits as long as the window takes.
        c.state = Client::State::Waiting;
        auto item = std::make_shared<SentMessage>();
        item->hwnd = hwnd;
        item->msg = msg;
        item->wParam = wParam;
        item->lParam = lParam;
        item->done = [mailbox = mailbox_, client = c.id](LRESULT result) {
            mailbox->Answer(client, result);
        };
        DeliverSent(owner, std::move(item));
    }

    void Reply(Client& c, std::string text) {
        c.state = Client::State::Writing;
        c.buffer = std::move(text);
        c.deadline = Clock::now() + std::chrono::seconds(kPeerSeconds);
        Flush(c);
    }

    // Ends the connection once the whole answer is out: one request per connection.
    void Flush(Client& c) {
        while (!c.buffer.empty()) {
            ssize_t n = ::send(c.fd, c.buffer.data(), c.buffer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                return;
            }
            if (n <= 0) {
                break;
            }
            c.buffer.erase(0, static_cast<std::size_t>(n));
        }
        c.Drop();
    }

    void Accept() {
        // A bounded batch, so that a stream of new connections cannot starve the others.
        for (std::size_t i = 0; i < kMaxClients; ++i) {
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno != EMFILE && errno != ENFILE) {
                    return;
                }
                if (!DropOldestIdle()) {
                    // Out of descriptors with every client waiting for a window: try again
                    // shortly instead of spinning on a listener that stays readable.
                    acceptAt_ = Clock::now() + std::chrono::milliseconds(100);
                    return;
                }
                continue;
            }
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
                peer.uid != ::geteuid()) {
                ::close(fd);
                continue;
            }
            // The newcomer is the one most likely to speak at once; the oldest idle client
            // has had its chance.
            if (Count(&Client::Idle) >= kMaxClients) {
                DropOldestIdle();
            }
            clients_.push_back(std::make_unique<Client>(
                fd, ++lastClient_, Clock::now() + std::chrono::seconds(kPeerSeconds)));
        }
    }

    std::size_t Count(bool (Client::*which)() const) const {
        return static_cast<std::size_t>(std::count_if(
            clients_.begin(), clients_.end(), [which](const auto& c) { return ((*c).*which)(); }));
    }

    bool DropOldestIdle() {
        for (const auto& c : clients_) {
            if (c->Idle()) {
                c->Drop();
                return true;
            }
        }
        return false;
    }

    std::mutex mutex_;
    bool tried_ = false;
    std::string path_;
    int listen_ = -1;
    std::shared_ptr<Mailbox> mailbox_;
    std::thread thread_;
    // Touched by the server's thread only.
    std::vector<std::unique_ptr<Client>> clients_; // in the order they came
    std::uint64_t lastClient_ = 0;
    Clock::time_point acceptAt_;
};

Server& TheServer() {
    static Server server;
    return server;
}

} // namespace

void EnsureRemoteServer() {
    TheServer().Start();
}

} // namespace pv

#pragma once
// What the engine's tests share: an update server (tests/server.py) over a server tree, an
// install folder, packages made with the real encoder, a sink that records the engine's
// notifications and can hold the worker inside one, and the log in a file of the test's own.
#include "platform/base/text.h"
#include "platform/services/lzma.h"
#include "platform/win32/kernel/files.h"
#include "tests/support/lzma_stream.h"
#include "tests/support/test_server.h"
#include "updater/engine/digest.h"
#include "updater/engine/lobby.h"
#include "updater/engine/names.h"
#include "updater/engine/update/update_engine.h"
#include "updater/engine/update_sink.h"
#include "updater/log/update_log.h"

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sstream>

namespace pvtest {

struct Notification {
    std::uint32_t a;
    std::uint32_t b;
    std::int32_t code;
    std::optional<std::string> text;
    bool operator==(const Notification&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Notification& n) {
    return out << "{" << n.a << ", " << n.b << ", " << n.code << ", "
               << (n.text ? "\"" + pv::GbkToUtf8(*n.text) + "\"" : "null") << "}";
}

// Records every notification. A gate holds the worker inside the first notification that
// matches until the test releases it, as a user-interface thread busy with something else
// would.
class RecordingSink : public UpdateSink {
public:
    void UpdateNotify(std::uint32_t a, std::uint32_t b, std::int32_t code,
                      const char* text) override {
        std::unique_lock<std::mutex> lock(mutex_);
        Notification n{a, b, code, text ? std::optional<std::string>(text) : std::nullopt};
        seen_.push_back(n);
        changed_.notify_all();
        if (gate_ && !gate_hit_ && gate_(n)) {
            gate_hit_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return gate_released_; });
        }
    }

    void HoldAt(std::function<bool(const Notification&)> when) {
        std::lock_guard<std::mutex> lock(mutex_);
        gate_ = std::move(when);
    }
    // Waits until the worker is held at the gate.
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return gate_hit_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        gate_released_ = true;
        changed_.notify_all();
    }

    // Waits until a notification with one of the codes has arrived.
    bool WaitFor(std::initializer_list<std::int32_t> codes) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const Notification& n : seen_)
                for (std::int32_t c : codes)
                    if (n.code == c)
                        return true;
            return false;
        });
    }

    std::vector<Notification> All() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::vector<std::int32_t> Codes() const {
        std::vector<std::int32_t> codes;
        for (const Notification& n : All())
            codes.push_back(n.code);
        return codes;
    }
    std::vector<std::int32_t> Outline() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notification> seen_;
    std::function<bool(const Notification&)> gate_;
    bool gate_hit_ = false;
    bool gate_released_ = false;
};

// Starts the worker, does what the test does meanwhile, waits until the worker has sent its
// last notification (false when it never does) and ends it.
inline bool RunToEnd(UpdateEngine& engine, RecordingSink& sink,
                     const std::function<void()>& meanwhile = {}) {
    engine.Start();
    if (meanwhile)
        meanwhile();
    const bool ended = sink.WaitFor({NotifyCancelled, NotifyInstallDone, NotifyFailed});
    engine.Shutdown();
    return ended;
}

// Starts the worker and, once it is held at the first notification that matches, cancels as
// the user does while the dialog is busy with it; returns once the worker has ended.
inline void CancelAt(UpdateEngine& engine, RecordingSink& sink,
                     std::function<bool(const Notification&)> when) {
    sink.HoldAt(std::move(when));
    ASSERT_TRUE(RunToEnd(engine, sink, [&] {
        ASSERT_TRUE(sink.WaitUntilHeld());
        engine.Cancel();
        sink.Release();
    }));
}

// The codes with runs of NotifyProgress folded into one.
inline std::vector<std::int32_t> OutlineOf(const std::vector<Notification>& notifications) {
    std::vector<std::int32_t> codes;
    for (const Notification& n : notifications)
        if (n.code != NotifyProgress || codes.empty() || codes.back() != NotifyProgress)
            codes.push_back(n.code);
    return codes;
}

inline std::vector<std::int32_t> RecordingSink::Outline() const {
    return OutlineOf(All());
}

// The lobby as the engine speaks to it, without a window: it records what it is told.
class RecordingLobby : public Lobby {
public:
    bool IsOpen() override { return true; }
    bool AskToClose() override { return true; }
    void TellInstalled(std::int32_t update_id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        told_.push_back(update_id);
    }
    std::vector<std::int32_t> Told() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return told_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::int32_t> told_;
};

// Bytes that compress a little, different for every seed.
inline std::string Content(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    std::uint32_t x = 2463534242u + seed;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>((i % 7 == 0) ? 'a' : (x & 0x3F));
    }
    return s;
}

// A package as the publisher writes it: at least 22 bytes.
inline std::string Pack(const std::string& content) {
    std::string out = Encode(content);
    while (out.size() < 22)
        out += '\0';
    return out;
}

inline std::string Md5Of(const std::string& bytes) {
    Md5Context md5;
    md5.Update(bytes.data(), bytes.size());
    return Md5Text(md5.Final());
}

// A digest cache as a run would have written it for the files' present identities (each a
// path below folder, with the digest to remember), their reads begun at read_ns and each taken
// by `uses` checks since.
inline std::string DigestCacheText(const std::string& folder, std::int64_t read_ns,
                                   const std::vector<std::pair<std::string, std::string>>& files,
                                   unsigned uses = 0) {
    std::string body = "PelluvarDigestCache 2\nfolder " + folder + "\n";
    for (const auto& [path, digest] : files) {
        pv::FileIdentity id;
        EXPECT_TRUE(pv::GetFileIdentity(path, id)) << path;
        body += std::to_string(id.device) + " " + std::to_string(id.inode) + " " +
                std::to_string(id.size) + " " + std::to_string(id.modified_ns) + " " +
                std::to_string(id.changed_ns) + " " + std::to_string(read_ns) + " " +
                std::to_string(read_ns) + " " + std::to_string(uses) + " " + digest + " " +
                (path.rfind(folder, 0) == 0 ? path.substr(folder.size()) : path) + "\n";
    }
    return body + "end " + std::to_string(files.size()) + " " + Md5Of(body) + "\n";
}

// The lines of a log file, without their time stamps, tags and line ends.
inline std::vector<std::string> LogTexts(const std::filesystem::path& path) {
    std::vector<std::string> texts;
    std::istringstream in(std::filesystem::exists(path) ? ReadFile(path) : "");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t tag = line.find(" [NOTIC]  ");
        if (tag != std::string::npos)
            texts.push_back(line.substr(tag + 10));
    }
    return texts;
}

// A server tree, a server over it, and an install folder with its temporary folder.
class EngineTest : public ::testing::Test {
protected:
    EngineTest()
        : server_root(dir / "server"), install(dir / "install"),
          temp((dir / "install/Update").string()), server(MakeRoot(dir / "server")) {
        // Windows are found through the runtime folder: one of the test's own keeps lobbies
        // of tests that run alongside out of sight.
        std::filesystem::create_directories(dir / "run");
        runtime_env.emplace("XDG_RUNTIME_DIR", (dir / "run").c_str());
        std::filesystem::create_directories(install);
        log_path = dir / "Tressvane.Log";
        UpdateLog::Instance().Close();
        UpdateLog::Instance().OpenAt("test", log_path.string());
    }
    ~EngineTest() override { UpdateLog::Instance().Close(); }

    static std::filesystem::path MakeRoot(const std::filesystem::path& root) {
        std::filesystem::create_directories(root);
        return root;
    }

    std::string BaseUrl() const { return server.Url("/update1916/"); }
    std::string InstallFolder() const { return install.string() + "/"; }

    // Publishes a file's package under a code page 936 name; returns the file's digest.
    std::string Publish(const std::string& name, const std::string& content) {
        std::string host = LocalName(name);
        PutFile(server_root / "update1916/7Zip" / pv::GbkToUtf8(host + ".tl"), Pack(content));
        return Md5Of(content);
    }

    // Opens an engine on this server and folders.
    void OpenEngine(UpdateEngine& engine, UpdateSink& sink, const Settings& settings = {}) {
        ASSERT_TRUE(
            engine.Open(&sink, BaseUrl().c_str(), temp.c_str(), InstallFolder().c_str(), settings));
    }

    // The header lines of the log left out.
    std::vector<std::string> Log() const {
        std::vector<std::string> texts = LogTexts(log_path);
        return std::vector<std::string>(texts.begin() + std::min<std::size_t>(3, texts.size()),
                                        texts.end());
    }

    TempDir dir;
    std::filesystem::path server_root;
    std::filesystem::path install;
    std::string temp;
    std::filesystem::path log_path;
    TestServer server;
    std::optional<ScopedEnv> runtime_env;
};

// An engine on the fixture's server and folders, its sink, and the paths of its files.
class UpdateEngineTest : public EngineTest {
protected:
    // Starts the worker and waits until it has sent its last notification.
    void RunWorker() { ASSERT_TRUE(RunToEnd(engine, sink)); }

    std::string Queue(const std::string& name, const std::string& content) {
        std::string digest = Publish(name, content);
        EXPECT_TRUE(engine.AddTask(name.c_str(), static_cast<std::uint32_t>(content.size()),
                                   digest.c_str()));
        return digest;
    }

    std::filesystem::path Temporary(const std::string& name) const {
        return std::filesystem::path(temp) / pv::GbkToUtf8(LocalName(name) + ".dtm");
    }
    std::filesystem::path Installed(const std::string& name) const {
        return install / pv::GbkToUtf8(LocalName(name));
    }
    std::string PackagePath(const std::string& name) const {
        return "/update1916/7Zip/" + pv::GbkToUtf8(LocalName(name)) + ".tl";
    }

    RecordingSink sink;
    UpdateEngine engine;
};

} // namespace pvtest

#pragma once
// What the end-to-end tests of the updater share: a client published with pelluvar-publish
// and served over HTTP, an install folder holding a copy of the real Pelluvar.exe, the
// stand-in lobby, and readers for everything a run leaves behind: the files, the log, the
// lobby's messages, the windows and message boxes written to standard error.
//
// Each test has a runtime folder of its own, so the windows and guards of tests running
// alongside are never found. The lobby's executable in the install folder is a small script
// that runs stand-in-lobby with the install folder in its command line: a lobby that the updater
// started can then be told from every other process.
#include "platform/base/text.h"
#include "tests/app/log_pipe.h"
#include "tests/app/nginx_server.h"
#include "tests/support/run_program.h"
#include "tests/support/test_server.h"
#include "tests/support/test_support.h"
#include "updater/engine/digest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pvtest {

namespace fs = std::filesystem;

// A file's bytes, or nothing when there is no file.
inline std::optional<std::string> Contents(const fs::path& path) {
    if (!fs::is_regular_file(path))
        return std::nullopt;
    return ReadFile(path);
}

// The JSON events a headless run wrote to standard error (UTF-8), one per line.
inline std::vector<std::string> Events(const std::string& err) {
    std::vector<std::string> events;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("{\"event\":", 0) == 0)
            events.push_back(line);
    return events;
}

// The event of the update dialog becoming visible, titled with the platform's name.
inline std::string ShownEvent(std::u8string_view platform = u8"休闲棋牌平台") {
    return "{\"event\":\"shown\",\"class\":\"#32770\",\"title\":\"" + U8(platform) +
           U8(u8"更新中……") + "\"}";
}

inline std::string MessageBoxEvent(std::u8string_view caption, std::u8string_view text, int type) {
    return "{\"event\":\"messagebox\",\"caption\":\"" + U8(caption) + "\",\"text\":\"" + U8(text) +
           "\",\"type\":" + std::to_string(type) + "}";
}

// The pids of the running processes whose command line names something in folder.
inline std::vector<pid_t> ProcessesNaming(const fs::path& folder) {
    const std::string needle = folder.string() + "/";
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == ::getpid())
            continue;
        // A process that ends while it is looked at fails the read (ESRCH), which the
        // library's streams would throw: it names nothing any more.
        const int fd = ::open(("/proc/" + std::string(entry->d_name) + "/cmdline").c_str(),
                              O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::string cmdline;
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
            cmdline.append(chunk, static_cast<std::size_t>(n));
        ::close(fd);
        if (cmdline.find(needle) != std::string::npos)
            pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return pids;
}

class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest() {
        fs::create_directories(client);
        fs::create_directories(install);
        fs::create_directories(server_root);
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        fs::copy_file(BinPath("Pelluvar.exe"), updater);
        updater_bytes = ReadFile(updater);
    }

    ~UpdaterTest() override {
        if (lobby_)
            lobby_->Kill();
        lobby_.reset();
        // Lobbies the updater started are not our children: they are found by name.
        for (pid_t pid : ProcessesNaming(install))
            ::kill(pid, SIGKILL);
    }

    // A file of the client the server publishes; the name is UTF-8, "/" between folders.
    void PutClient(const std::string& name, const std::string& bytes) {
        PutFile(client / name, bytes);
    }
    // A file already in the install folder.
    void PutInstalled(const std::string& name, const std::string& bytes) {
        PutFile(install / name, bytes);
    }

    // The lobby's executable: a script that runs the stand-in lobby, logging to
    // "restarted.log" in the install folder. The version only makes two of them differ.
    std::string LobbyScript(const std::string& version) const {
        return "#!/bin/sh\n# Quenloft " + version + "\nexec '" +
               BinPath("stand-in-lobby").string() + "' --log '" +
               (install / "restarted.log").string() + "'\n";
    }
    void InstallLobby(const std::string& version) {
        PutInstalled("Quenloft.exe", LobbyScript(version));
        fs::permissions(install / "Quenloft.exe",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
    }

    // Publishes the client as the manifest "Quenloft"; with gbk, the manifest is then
    // rewritten in code page 936, as older servers wrote theirs. Packages lie at their names
    // alone, as trees of earlier publishers hold them, unless the test publishes them by
    // content too.
    void Publish(bool gbk = false, const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv{BinPath("pelluvar-publish").string(),
                                      "publish",
                                      client.string(),
                                      server_root.string(),
                                      "--name",
                                      "Quenloft",
                                      "--version",
                                      "1.0"};
        if (!publish_by_content)
            argv.push_back("--no-content");
        argv.insert(argv.end(), options.begin(), options.end());
        const auto result = RunProgram(argv);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        if (gbk) {
            std::string xml = ReadFile(Manifest());
            const std::string utf8 = "encoding=\"UTF-8\"";
            ASSERT_NE(xml.find(utf8), std::string::npos);
            xml.replace(xml.find(utf8), utf8.size(), "encoding=\"GBK\"");
            WriteFile(Manifest(), pv::Utf8ToGbk(xml));
        }
    }
    fs::path Manifest() const { return server_root / "update1916/xml/Quenloft.xml"; }

    // Makes the publisher's signing key in key_file; the public key, as keygen printed it.
    std::string MakeSigningKey(const fs::path& key_file) {
        const auto result =
            RunProgram({BinPath("pelluvar-publish").string(), "keygen", key_file.string()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out.substr(0, result.out.find('\n'));
    }
    // Publishes the client signed with the key in key_file.
    void PublishSigned(const fs::path& key_file) {
        Publish(/*gbk=*/false, {"--sign", key_file.string()});
    }
    // The own INI file with the publisher's public key.
    void WriteManifestKey(const std::string& key) {
        WriteOwnIni("[Security]\r\nManifestKey=" + key + "\r\n");
    }

    // Serves the published tree with the test server; login.ini then points at it.
    void Serve() {
        server = std::make_unique<TestServer>(server_root);
        port = server->port();
        WriteLoginIni("127.0.0.1:" + std::to_string(port));
    }
    // Serves it with nginx instead, for as long as the object lives; its logs are in
    // dir/nginx.
    std::unique_ptr<Nginx> ServeWithNginx() {
        auto nginx = std::make_unique<Nginx>(server_root, dir / "nginx");
        port = nginx->port();
        WriteLoginIni("127.0.0.1:" + std::to_string(port));
        return nginx;
    }
    void WriteLoginIni(const std::string& update_ip) {
        WriteFile(install / "login.ini", "[server1]\r\nUpdateIp=" + update_ip + "\r\n");
    }
    // The updater's own INI file; the text is code page 936.
    void WriteOwnIni(const std::string& text) { WriteFile(install / "Pelluvar.INI", text); }

    // The stand-in lobby, running as the player's lobby, with its messages logged; options
    // are more of the stand-in's switches.
    void StartLobby(const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv{BinPath("stand-in-lobby").string(), "--log",
                                      (dir / "lobby.log").string()};
        argv.insert(argv.end(), options.begin(), options.end());
        // A lobby left from before, one that did not close when asked, goes first.
        if (lobby_)
            lobby_->Kill();
        lobby_.reset();
        lobby_ = std::make_unique<Child>(argv);
        ASSERT_EQ(lobby_->ReadLine(), "ready");
    }
    // The messages the lobby received, "MESSAGE WPARAM LPARAM" each.
    std::vector<std::string> LobbyMessages() const { return Lines(dir / "lobby.log"); }
    std::vector<std::string> RestartedLobbyMessages() const {
        return Lines(install / "restarted.log");
    }

    // Runs the updater to its end, started in the install folder as the lobby starts it.
    ProgramResult RunUpdater(const std::vector<std::string>& args = {"6000Quenloft"}) {
        std::vector<std::string> argv{updater.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, "/dev/null", "", install.string());
    }
    std::unique_ptr<StartedProgram> StartUpdater(const std::vector<std::string>& args = {
                                                     "6000Quenloft"}) {
        std::vector<std::string> argv{updater.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<StartedProgram>(argv, "/dev/null", "", install.string());
    }

    // The texts of the log's lines (code page 936), after checking that every line is a time
    // stamp, the notice tag, the text and CR LF.
    std::vector<std::string> LogLines() const {
        return LogTexts(ReadFile(install / "Tressvane.Log"));
    }
    static std::vector<std::string> LogTexts(const std::string& log) {
        std::vector<std::string> texts;
        std::size_t at = 0;
        while (at < log.size()) {
            std::size_t end = log.find("\r\n", at);
            EXPECT_NE(end, std::string::npos) << "a line without CR LF at " << at;
            if (end == std::string::npos)
                break;
            const std::string line = log.substr(at, end - at);
            at = end + 2;
            // "2015-04-27 14:43:40  [NOTIC]  " is 30 bytes.
            EXPECT_GE(line.size(), 30u) << line;
            if (line.size() < 30)
                continue;
            EXPECT_EQ(line.substr(19, 11), "  [NOTIC]  ") << line;
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[0])) && line[4] == '-' &&
                        line[13] == ':')
                << line;
            texts.push_back(line.substr(30));
        }
        return texts;
    }
    // The lines after the three header lines of each run, with each run's header checked.
    static std::vector<std::vector<std::string>> Runs(const std::vector<std::string>& lines,
                                                      const std::string& title = "休闲棋牌平台") {
        std::vector<std::vector<std::string>> runs;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == "《 " + title + " 》更新中……") {
                EXPECT_LT(i + 2, lines.size());
                if (i + 2 >= lines.size())
                    break;
                EXPECT_EQ(lines[i + 1].rfind("编译日期---", 0), 0u) << lines[i + 1];
                EXPECT_EQ(lines[i + 2].rfind("程序执行时间---", 0), 0u) << lines[i + 2];
                runs.emplace_back();
                i += 2;
            } else {
                EXPECT_FALSE(runs.empty()) << "a line before any header: " << lines[i];
                if (!runs.empty())
                    runs.back().push_back(lines[i]);
            }
        }
        return runs;
    }

    std::string ManifestUrl() const {
        return "http://127.0.0.1:" + std::to_string(port) + "/update1916/xml/Quenloft.xml";
    }

    static std::vector<std::string> Lines(const fs::path& path) {
        std::vector<std::string> lines;
        if (!fs::exists(path))
            return lines;
        std::istringstream in(ReadFile(path));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TempDir dir;
    fs::path client = dir / "client";
    fs::path server_root = dir / "server";
    fs::path install = dir / "install";
    fs::path runtime = dir / "runtime";
    fs::path updater = install / "Pelluvar.exe";
    std::string updater_bytes;
    std::unique_ptr<TestServer> server;
    // The port the update server listens on.
    int port = 0;
    // Whether Publish puts every package at its address by content too.
    bool publish_by_content = false;

private:
    std::unique_ptr<Child> lobby_;
    // Restored after the destructor's body has stopped the lobbies.
    ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime.c_str()};
};

} // namespace pvtest

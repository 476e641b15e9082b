// The real Pelluvar.exe, copied into an install folder and run headless against a published
// client served over HTTP, from its command line to the lobby's restart.
#include "platform/win32/user/message.h"
#include "platform/win32/user/window.h"
#include "platform/win32/user/window_controls.h"
#include "tests/app/updater_fixture.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace pvtest;

constexpr UINT kLobbyClose = 1128;

// What the player's install folder and the server hold for the lobby update: a file that
// changed, one that is missing, one that is current, one in sub-folders with Chinese names,
// and the lobby itself, published under its second name.
class LobbyUpdate : public UpdaterTest {
protected:
    // with_lobby: the lobby's executable is among the files that differ.
    void PutUpdate(bool with_lobby = true) {
        InstallLobby("1.0");
        if (with_lobby)
            PutClient("Quenloft131.exe", LobbyScript("2.0"));
        PutInstalled("changed.txt", "changed, version 1\r\n");
        PutClient("changed.txt", "changed, version 2\r\n");
        PutClient("missing.dat", TestBytes(70000, 1));
        PutInstalled("current.txt", "current\r\n");
        PutClient("current.txt", "current\r\n");
        PutClient(U8(u8"data/子目录/卡牌.pak"), TestBytes(5000, 2));
    }

    void ExpectUpdated(bool with_lobby = true) {
        EXPECT_EQ(Contents(install / "changed.txt"), "changed, version 2\r\n");
        EXPECT_EQ(Contents(install / "missing.dat"), TestBytes(70000, 1));
        EXPECT_EQ(Contents(install / "current.txt"), "current\r\n");
        EXPECT_EQ(Contents(install / U8(u8"data/子目录/卡牌.pak")), TestBytes(5000, 2));
        EXPECT_EQ(Contents(install / "Quenloft.exe"), LobbyScript(with_lobby ? "2.0" : "1.0"));
        EXPECT_FALSE(fs::exists(install / "Quenloft131.exe"));
        EXPECT_EQ(Contents(updater), updater_bytes);
        EXPECT_FALSE(fs::exists(install / "Pelluvar.EX_"));
        // Every temporary file has been moved into place (their folders stay); beside them is
        // only the cache of the digests the check read.
        ASSERT_TRUE(fs::is_directory(install / "Update"));
        for (const auto& entry : fs::recursive_directory_iterator(install / "Update"))
            EXPECT_TRUE(entry.is_directory() ||
                        entry.path() == install / "Update/DigestCache.dat" ||
                        entry.path() == install / "Update/ManifestSerials.dat")
                << entry.path() << " was left behind";
    }

    // The lobby installed, and big.pak published; its package's path.
    fs::path PublishBigFile(const std::string& content) {
        InstallLobby("1.0");
        PutClient("big.pak", content);
        Publish();
        return server_root / "update1916/7Zip/big.pak.tl";
    }

    // What an earlier run kept of big.pak's package: bytes of it, with the name of its version
    // and the length of the whole.
    void PutKept(const std::string& bytes, const std::string& identity, std::size_t length) {
        fs::create_directories(install / "Update");
        WriteFile(install / "Update/big.pak.dtm.part", bytes);
        WriteFile(install / "Update/big.pak.dtm.part.id",
                  identity + "\n" + std::to_string(length) + "\n");
    }

    // The lobby that the updater started again is found, closed as the next update would,
    // and has then ended.
    void ExpectLobbyRestarted() {
        HWND lobby = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (lobby = FindWindowA("MoxQuenloft", nullptr)); }))
            << "the lobby was not started again";
        EXPECT_FALSE(ProcessesNaming(install).empty());
        EXPECT_EQ(SendMessageA(lobby, kLobbyClose, 1, 0), 1);
        EXPECT_TRUE(WaitUntil([&] { return ProcessesNaming(install).empty(); }));
        EXPECT_EQ(RestartedLobbyMessages(), std::vector<std::string>{"1128 1 0"});
    }
};

TEST_F(LobbyUpdate, InstallsWhatDiffersRestartsTheLobbyAndThenFindsNothingToDo) {
    PutUpdate();
    Publish(/*gbk=*/true);
    Serve();
    StartLobby();

    const ProgramResult first = RunUpdater();
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(Events(first.err), std::vector<std::string>{ShownEvent()}) << first.err;
    ExpectUpdated();
    EXPECT_EQ(server->CountRequests("/update1916/7Zip/current.txt.tl"), 0);
    EXPECT_EQ(server->CountRequests("/update1916/7Zip/changed.txt.tl"), 1);
    EXPECT_EQ(LobbyMessages(), std::vector<std::string>{"1128 1 0"});
    ExpectLobbyRestarted();

    // Nothing differs now: no window, no request beyond the manifest, no lobby.
    const ProgramResult second = RunUpdater();
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(Events(second.err).empty()) << second.err;
    EXPECT_EQ(server->Requests().size(), 2u + 4u);
    EXPECT_TRUE(ProcessesNaming(install).empty());

    const auto runs = Runs(LogLines());
    ASSERT_EQ(runs.size(), 2u);
    const std::string check = "分析UEL：" + ManifestUrl();
    EXPECT_EQ(runs[0], (std::vector<std::string>{"6000Quenloft", check, "更新ID为：6000 ",
                                                 "运行结束：已安装 4 个文件"}));
    EXPECT_EQ(runs[1], (std::vector<std::string>{"6000Quenloft", check, "不需要更新直接退出",
                                                 "运行结束：不需要更新"}));
}

// Also: the lobby is started again when its executable was not among the files.
TEST_F(LobbyUpdate, WorksAgainstNginx) {
    PutUpdate(/*with_lobby=*/false);
    Publish();
    const auto nginx = ServeWithNginx();
    StartLobby();

    const ProgramResult run = RunUpdater();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Events(run.err), std::vector<std::string>{ShownEvent()}) << run.err;
    ExpectUpdated(/*with_lobby=*/false);
    EXPECT_EQ(LobbyMessages(), std::vector<std::string>{"1128 1 0"});
    ExpectLobbyRestarted();
    const auto runs = Runs(LogLines());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"6000Quenloft", "分析UEL：" + ManifestUrl(),
                                                 "更新ID为：6000 ", "运行结束：已安装 3 个文件"}));
}

// The ETag nginx gives the file at path: its modification time and size.
std::string NginxEtag(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_mtime),
                  static_cast<unsigned long long>(st.st_size));
    return etag;
}

// What an earlier run kept of a large package (half of it, with nginx's name of its version)
// is continued: nginx answers the rest, and the file is whole.
TEST_F(LobbyUpdate, AKeptPackageIsContinuedByNginx) {
    const std::string big = TestBytes(2 << 20, 9);
    const fs::path package = PublishBigFile(big);
    const std::string bytes = ReadFile(package);
    const std::size_t kept = bytes.size() / 2;
    PutKept(bytes.substr(0, kept), NginxEtag(package), bytes.size());
    const auto nginx = ServeWithNginx();
    StartLobby();

    const ProgramResult run = RunUpdater();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(ReadFile(install / "big.pak") == big);
    const std::string access = ReadFile(dir / "nginx/access.log");
    EXPECT_NE(access.find("GET /update1916/7Zip//big.pak.tl HTTP/1.1\" 206 " +
                          std::to_string(bytes.size() - kept)),
              std::string::npos)
        << access;
    EXPECT_FALSE(fs::exists(install / "Update/big.pak.dtm.part"));
}

// What was kept but cannot be continued still ends in the file in the same run, by nginx: bytes
// that make another file (nginx answers the rest, the file fails its digest, the whole package
// follows), and a name of the version that nginx would refuse to read back (20,000 characters
// in If-Range, which it answers with 400), which is never sent.
TEST_F(LobbyUpdate, KeptBytesThatCannotBeContinuedCostNoRunWithNginx) {
    const std::string big = TestBytes(2 << 20, 9);
    const fs::path package = PublishBigFile(big);
    const std::string bytes = ReadFile(package);
    const std::size_t kept = bytes.size() / 2;
    const auto nginx = ServeWithNginx();
    struct Case {
        const char* label;
        std::string kept_bytes;
        std::string identity;
        std::vector<std::string> answers; // nginx's status and length for each request
    } cases[] = {
        {"bytes that make another file",
         std::string(kept, 'x'),
         NginxEtag(package),
         {"206 " + std::to_string(bytes.size() - kept), "200 " + std::to_string(bytes.size())}},
        {"a name nginx refuses to read back",
         bytes.substr(0, kept),
         "\"" + std::string(19998, 'e') + "\"",
         {"200 " + std::to_string(bytes.size())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(install / "big.pak");
        PutKept(c.kept_bytes, c.identity, bytes.size());
        const fs::path log = dir / "nginx/access.log";
        const std::size_t logged_before = fs::exists(log) ? fs::file_size(log) : 0;
        const ProgramResult run = RunUpdater();
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(Contents(install / "big.pak") == big);
        std::vector<std::string> answers;
        std::istringstream access(ReadFile(log).substr(logged_before));
        for (std::string line; std::getline(access, line);)
            if (line.find("big.pak.tl") != std::string::npos) {
                const std::size_t at = line.find("HTTP/1.1\" ") + 10;
                answers.push_back(line.substr(at, line.find(' ', line.find(' ', at) + 1) - at));
            }
        EXPECT_EQ(answers, c.answers);
        EXPECT_FALSE(fs::exists(install / "Update/big.pak.dtm.part"));
    }
}

// A package that runs on past anything an encoder makes of its file, with a length that
// counts it all (a package with 4 MiB of zeros behind it), is refused before nginx sends it.
TEST_F(LobbyUpdate, APackageLongerThanAnyOfItsFileIsRefusedBeforeItIsRead) {
    const fs::path package = PublishBigFile(TestBytes(2 << 20, 4));
    WriteFile(package, ReadFile(package) + std::string(4 << 20, '\0'));
    const auto nginx = ServeWithNginx();
    StartLobby();
    const ProgramResult run = RunUpdater();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(fs::exists(install / "big.pak"));
    EXPECT_FALSE(fs::exists(install / "Update/big.pak.dtm.part"));
    const std::vector<std::string> events = Events(run.err);
    ASSERT_EQ(events.size(), 2u) << run.err;
    EXPECT_NE(events[1].find(U8(u8"下载 big.pak 文件失败")), std::string::npos) << events[1];
    bool logged = false;
    for (const std::string& line : LogLines())
        logged = logged || line.find("文件包超过") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Four publishes of a table that changes a little each time: a player with any of the three
// versions the publisher keeps gets a patch from nginx, and one with a version it never
// published gets the whole package.
TEST_F(LobbyUpdate, AChangedFileComesAsAPatchFromEachKeptVersionAgainstNginx) {
    InstallLobby("1.0");
    const auto version = [](int n) {
        std::string table = TestBytes(200000, 5) + std::string(200000, 't');
        table[1000 + 10 * static_cast<std::size_t>(n)] = static_cast<char>('a' + n);
        return table;
    };
    std::vector<std::string> digests;
    for (int n = 0; n < 4; ++n) {
        PutClient("data/table.pak", version(n));
        Publish();
        digests.push_back(Md5TextOf(version(n)));
    }
    const auto nginx = ServeWithNginx();
    const std::string package = "GET /update1916/7Zip//data/table.pak.tl ";
    const auto requests = [&](const std::string& of) {
        const std::string access = Contents(dir / "nginx/access.log").value_or("");
        std::size_t count = 0;
        for (std::size_t at = 0; (at = access.find(of, at)) != std::string::npos; ++at)
            ++count;
        return count;
    };
    struct Case {
        const char* label;
        std::string installed;
        bool patched;
    } cases[] = {
        {"the version before", version(2), true},
        {"two before", version(1), true},
        {"three before", version(0), true},
        {"a version never published", version(9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PutInstalled("data/table.pak", c.installed);
        const std::size_t packages = requests(package);
        const std::string patch = "GET /update1916/patch/" + digests[3] + "/" +
                                  Md5TextOf(c.installed) + ".tl HTTP/1.1\" 200 ";
        const ProgramResult run = RunUpdater({"2001Quenloft"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(Contents(install / "data/table.pak"), version(3));
        EXPECT_EQ(requests(patch), c.patched ? 1u : 0u);
        EXPECT_EQ(requests(package), packages + (c.patched ? 0 : 1));
        // No patch is a failure, and a missing one is never asked for.
        EXPECT_EQ(requests(" 404 "), 0u);
    }
}

// The publisher signs the tree and the client holds the key: nginx serves the signature as
// one more static file.
TEST_F(LobbyUpdate, WorksAgainstNginxWithASignedTree) {
    PutUpdate();
    const fs::path key = dir / "signing.key";
    const std::string public_key = MakeSigningKey(key);
    PublishSigned(key);
    ASSERT_TRUE(fs::exists(server_root / "update1916/xml/Quenloft.xml.sig"));
    const auto nginx = ServeWithNginx();
    WriteManifestKey(public_key);
    StartLobby();

    const ProgramResult run = RunUpdater();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Events(run.err), std::vector<std::string>{ShownEvent()}) << run.err;
    ExpectUpdated();
    ExpectLobbyRestarted();
    const std::string access = ReadFile(dir / "nginx/access.log");
    EXPECT_NE(access.find("GET /update1916/xml/Quenloft.xml.sig HTTP/1.1\" 200"), std::string::npos)
        << access;

    // A manifest changed on the server after it was signed is not taken.
    InstallLobby("1.0");
    std::string xml = ReadFile(server_root / "update1916/xml/Quenloft.xml");
    xml.insert(xml.find("</manifest>"), " ");
    WriteFile(server_root / "update1916/xml/Quenloft.xml", xml);
    const ProgramResult changed = RunUpdater();
    EXPECT_EQ(Events(changed.err), std::vector<std::string>{MessageBoxEvent(
                                       u8"连接服务器失败", u8"更新游戏文件：失败！", 48)})
        << changed.err;
    EXPECT_EQ(Contents(install / "Quenloft.exe"), LobbyScript("1.0"));
}

TEST_F(UpdaterTest, AFailedDownloadIsShownUnderTheErrorMsgCaptionAndLeavesTheLobbyClosed) {
    struct Case {
        std::string own_ini;
        std::u8string caption;
    };
    const Case cases[] = {
        {"", u8"更新失败，请到" PELLUVAR_DOWNLOAD_SITE u8"下载最新版本"},
        {"[messages]\r\nErrorMsg=下载失败，请稍后再试\r\n", u8"下载失败，请稍后再试"},
    };
    PutInstalled("a.txt", "a, version 1\n");
    PutClient("a.txt", "a, version 2\n");
    PutClient("b.txt", "b, version 2\n");
    InstallLobby("1.0");
    Publish();
    Serve();
    server->SetRules(R"([{"path": "*/b.txt.tl", "status": 404,
                          "body": "<html>no such package here</html>"}])");
    std::size_t done = 0;
    for (const Case& c : cases) {
        if (!c.own_ini.empty())
            WriteOwnIni(c.own_ini);
        StartLobby();
        const ProgramResult run = RunUpdater();
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(Events(run.err),
                  (std::vector<std::string>{
                      ShownEvent(), MessageBoxEvent(c.caption, u8"下载 b.txt 文件失败", 64)}))
            << run.err;
        // Nothing is installed; what arrived waits in the download folder for the next run.
        EXPECT_EQ(Contents(install / "a.txt"), "a, version 1\n");
        EXPECT_FALSE(fs::exists(install / "b.txt"));
        EXPECT_EQ(Contents(install / "Update/a.txt.dtm"), "a, version 2\n");
        EXPECT_EQ(LobbyMessages(), std::vector<std::string>(++done, "1128 1 0"));
        EXPECT_TRUE(ProcessesNaming(install).empty());
        const auto runs = Runs(LogLines());
        ASSERT_EQ(runs.size(), done);
        // The error status itself fails the file, whatever page comes with it.
        EXPECT_EQ(runs.back(), (std::vector<std::string>{
                                   "6000Quenloft", "分析UEL：" + ManifestUrl(), "更新ID为：6000 ",
                                   "下载错误 HTTP 404 -- http://127.0.0.1:" + std::to_string(port) +
                                       "/update1916/7Zip//b.txt.tl",
                                   "运行结束：下载失败：下载 b.txt 文件失败"}));
    }
    // The second run took a.txt from the download folder without fetching it again.
    EXPECT_EQ(server->CountRequests("/update1916/7Zip/a.txt.tl"), 1);
}

} // namespace

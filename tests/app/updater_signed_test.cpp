// The real Pelluvar.exe with the publisher's key in its own INI file: it takes a manifest only
// with a signature by that key, and treats anything else as a server it cannot reach.
#include "tests/app/updater_fixture.h"

namespace {

using namespace pvtest;

// Publishes a one-file client with a signed manifest, runs the real updater against it and judges
// each run by what it showed, logged, installed and asked the server for. A test first lays out
// the two trees, then starts a server and writes the key into the updater's INI, and then runs the
// updater. Manifest and signature are plain files under server_root, so a test can replace them
// between runs while the server stays up. The installation and its log carry over from run to run
// within a test.
class SignedUpdate : public UpdaterTest {
protected:
    // One file differs; the client is published signed.
    void PutSignedUpdate() {
        // The installed text tells the outcome: "version 1" after a run means nothing was
        // installed, "version 2" that the update went through.
        PutInstalled("changed.txt", "version 1\n");
        PutClient("changed.txt", "version 2\n");
        // The key has to exist before PublishSigned, which signs with key_file; the returned
        // public half is what goes into the INI.
        public_key = MakeSigningKey(key_file);
        PublishSigned(key_file);
    }
    fs::path Signature() const { return server_root / "update1916/xml/Quenloft.xml.sig"; }
    // Asks the fixture's own server, which Serve() starts; the nginx variant looks in nginx's
    // access log instead.
    int SignatureRequests() const {
        return server->CountRequests("/update1916/xml/Quenloft.xml.sig");
    }

    // One key signs the lobby's manifest at serial 4 and a game's at 12 in one tree, each
    // published over a manifest of the serial before; then the game's is served at the
    // lobby's address, with its valid signature. It is refused, installs nothing and leaves
    // the lobby's serial where it was, so the lobby's next release (serial 5) is taken.
    void AnotherNamesManifestIsRefused(bool nginx) {
        PutSignedUpdate();
        const fs::path game = dir / "game-client";
        PutFile(game / "game.dat", "the game's file\n");
        // The first publication's signature belongs to a manifest that is replaced on the next
        // line.
        fs::remove(Signature());
        // The publisher numbers a manifest one above the one it finds, so 3 here gives the lobby
        // 4, and 11 below gives the game 12.
        WriteFile(Manifest(), "<manifest serial=\"3\"><filelist/></manifest>\n");
        WriteFile(server_root / "update1916/xml/Game.xml",
                  "<manifest serial=\"11\"><filelist/></manifest>\n");
        PublishSigned(key_file);
        const auto published = RunProgram({BinPath("pelluvar-publish").string(), "publish",
                                           game.string(), server_root.string(), "--name", "Game",
                                           "--no-content", "--sign", key_file.string()});
        ASSERT_EQ(published.exit_code, 0) << published.err;
        ASSERT_NE(published.out.find("serial 12\n"), std::string::npos) << published.out;
        // Kept because the swap below overwrites both files; with them restored, the next
        // publication counts on from the lobby's 4 and not from the game's 12.
        const std::string lobby_manifest = ReadFile(Manifest());
        const std::string lobby_signature = ReadFile(Signature());
        ASSERT_NE(lobby_manifest.find("<manifest name=\"Quenloft\" serial=\"4\">"),
                  std::string::npos)
            << lobby_manifest;
        const auto nginx_server = nginx ? ServeWithNginx() : nullptr;
        if (!nginx)
            Serve();
        WriteManifestKey(public_key);

        // This run has to succeed first, so that a serial for the lobby is remembered before the
        // swap.
        const ProgramResult taken = RunUpdater({"2001Quenloft"});
        EXPECT_EQ(Events(taken.err), std::vector<std::string>{ShownEvent()}) << taken.err;
        EXPECT_EQ(Contents(install / "changed.txt"), "version 2\n");
        const fs::path memory = install / "Update/ManifestSerials.dat";
        const std::string remembered = ReadFile(memory);
        // The line holds the serial and then the name; the newline in front keeps a serial such as
        // 14 from matching.
        EXPECT_NE(remembered.find("\n4 Quenloft\n"), std::string::npos) << remembered;

        // Manifest and signature move together, so the signature still fits the bytes. Serial 12
        // is also above the remembered 4, which leaves the name as the reason to refuse.
        fs::copy_file(server_root / "update1916/xml/Game.xml", Manifest(),
                      fs::copy_options::overwrite_existing);
        fs::copy_file(server_root / "update1916/xml/Game.xml.sig", Signature(),
                      fs::copy_options::overwrite_existing);
        const ProgramResult refused = RunUpdater({"2001Quenloft"});
        // A refused manifest still ends with exit code 0, so the outcome has to be read from the
        // message box and the log.
        EXPECT_EQ(refused.exit_code, 0) << refused.err;
        EXPECT_EQ(Events(refused.err), std::vector<std::string>{MessageBoxEvent(
                                           u8"连接服务器失败", u8"更新游戏文件：失败！", 48)})
            << refused.err;
        EXPECT_FALSE(fs::exists(install / "game.dat"));
        // Comparing the whole file shows both that the lobby's serial was not raised to 12 and
        // that no entry for Game was added.
        EXPECT_EQ(ReadFile(memory), remembered);
        auto runs = Runs(LogLines());
        ASSERT_EQ(runs.size(), 2u);
        // The whole run is compared, so an extra line about an update would fail too. The reason
        // in brackets names both manifests, which tells this refusal from one over a bad
        // signature.
        EXPECT_EQ(runs[1], (std::vector<std::string>{
                               "2001Quenloft", "分析UEL：" + ManifestUrl(),
                               "清单签名未通过验证：" + ManifestUrl() +
                                   " (a manifest signed for another name: Game, asked for "
                                   "Quenloft (serial 12))",
                               "不需要更新直接退出", "运行结束：清单检查失败"}));

        // The operator's next release of the lobby.
        WriteFile(Manifest(), lobby_manifest);
        WriteFile(Signature(), lobby_signature);
        // The installation already holds version 2, so the next release needs other content to
        // have something to install.
        PutClient("changed.txt", "version 3\n");
        PublishSigned(key_file);
        // 5 lies above the remembered 4 but below the game's 12, so the run that follows would
        // show it if the refused serial had been kept.
        ASSERT_NE(ReadFile(Manifest()).find(" serial=\"5\""), std::string::npos);
        const ProgramResult next = RunUpdater({"2001Quenloft"});
        EXPECT_EQ(Events(next.err), std::vector<std::string>{ShownEvent()}) << next.err;
        EXPECT_EQ(Contents(install / "changed.txt"), "version 3\n");
        runs = Runs(LogLines());
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[2].back(), "运行结束：已安装 1 个文件");
        if (nginx) {
            const std::string access = ReadFile(dir / "nginx/access.log");
            EXPECT_NE(access.find("GET /update1916/xml/Quenloft.xml.sig HTTP/1.1\" 200"),
                      std::string::npos)
                << access;
        }
    }

    // The base class sets up dir before this initialiser runs.
    fs::path key_file = dir / "signing.key";
    // Empty until PutSignedUpdate() fills it.
    std::string public_key;
};

TEST_F(SignedUpdate, ASignedManifestIsTakenAndTheUpdateRuns) {
    PutSignedUpdate();
    Serve();
    WriteManifestKey(public_key);

    const ProgramResult run = RunUpdater({"2001Quenloft"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Events(run.err), std::vector<std::string>{ShownEvent()}) << run.err;
    EXPECT_EQ(Contents(install / "changed.txt"), "version 2\n");
    // One run fetches the signature once.
    EXPECT_EQ(SignatureRequests(), 1);
    const auto runs = Runs(LogLines());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"2001Quenloft", "分析UEL：" + ManifestUrl(),
                                                 "更新ID为：2001 ", "运行结束：已安装 1 个文件"}));
}

TEST_F(SignedUpdate, WithoutAKeyAnUnsignedServerServesAsBefore) {
    PutInstalled("changed.txt", "version 1\n");
    PutClient("changed.txt", "version 2\n");
    Publish();
    Serve();
    WriteOwnIni("[Security]\r\nManifestKey=\r\n");

    const ProgramResult run = RunUpdater({"2001Quenloft"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Events(run.err), std::vector<std::string>{ShownEvent()}) << run.err;
    EXPECT_EQ(Contents(install / "changed.txt"), "version 2\n");
    // With no key set, the updater does not even ask for a signature.
    EXPECT_EQ(SignatureRequests(), 0);
}

// A manifest of someone else's, with digests of their files, is the attack this closes.
TEST_F(SignedUpdate, WhatDoesNotVerifyEndsTheRunWithTheMessageAndALogLine) {
    PutSignedUpdate();
    // The good pair is kept because each case below writes its own files over it.
    const std::string manifest = ReadFile(Manifest());
    const std::string signature = ReadFile(Signature());
    const fs::path forged_client = dir / "forged-client";
    const fs::path forged_root = dir / "forged-server";
    PutFile(forged_client / "changed.txt", "forged\n");
    // Published under the lobby's own name, so the name cannot be what gets it refused, and into a
    // separate root, so the real server tree stays as it was.
    const auto forged =
        RunProgram({BinPath("pelluvar-publish").string(), "publish", forged_client.string(),
                    forged_root.string(), "--name", "Quenloft"});
    ASSERT_EQ(forged.exit_code, 0) << forged.err;
    const std::string forged_manifest = ReadFile(forged_root / "update1916/xml/Quenloft.xml");
    const std::string other_key = MakeSigningKey(dir / "other.key");
    Serve();

    struct Case {
        const char* label;
        std::string manifest;
        // Without a value, no signature file is on the server.
        std::optional<std::string> signature;
        std::string key;
    };
    // Each case departs from the good manifest, signature and key in one place, so its refusal has
    // one cause.
    const Case cases[] = {
        {"a forged manifest", forged_manifest, signature, public_key},
        {"no signature", manifest, std::nullopt, public_key},
        {"another publisher's key", manifest, signature, other_key},
        {"a key that is no key", manifest, signature, public_key.substr(4)},
    };
    // The log grows by one run per case, so the count shows that each case logged a run of its
    // own.
    std::size_t done = 0;
    for (const Case& c : cases) {
        WriteFile(Manifest(), c.manifest);
        // Clears what the case before left; removing a file that is not there is no error, as
        // after the case without a signature.
        fs::remove(Signature());
        if (c.signature)
            WriteFile(Signature(), *c.signature);
        WriteManifestKey(c.key);

        const ProgramResult run = RunUpdater({"2001Quenloft"});
        EXPECT_EQ(run.exit_code, 0) << c.label << run.err;
        EXPECT_EQ(Events(run.err), std::vector<std::string>{MessageBoxEvent(
                                       u8"连接服务器失败", u8"更新游戏文件：失败！", 48)})
            << c.label << run.err;
        // As nothing gets installed, every case starts from the same installation.
        EXPECT_EQ(Contents(install / "changed.txt"), "version 1\n") << c.label;
        const auto runs = Runs(LogLines());
        ASSERT_EQ(runs.size(), ++done) << c.label;
        ASSERT_EQ(runs.back().size(), 5u) << c.label;
        EXPECT_EQ(runs.back()[1], "分析UEL：" + ManifestUrl()) << c.label;
        // Checks only how the line begins, because the reason in brackets may differ from case to
        // case.
        EXPECT_EQ(runs.back()[2].rfind("清单签名未通过验证：" + ManifestUrl() + " (", 0), 0u)
            << c.label << ": " << pv::GbkToUtf8(runs.back()[2]);
        EXPECT_EQ(runs.back()[3], "不需要更新直接退出") << c.label;
        EXPECT_EQ(runs.back()[4], "运行结束：清单检查失败") << c.label;
    }
    // Counted over all four cases: each run ended before any package was asked for.
    EXPECT_EQ(server->CountRequests("/update1916/7Zip/changed.txt.tl"), 0);
}

TEST_F(SignedUpdate, AnotherManifestsSignedBytesAtTheLobbysAddressAreRefused) {
    AnotherNamesManifestIsRefused(/*nginx=*/false);
}

// The same steps with nginx serving the files, where the access log also has to show the signature
// answered with 200.
TEST_F(SignedUpdate, AnotherManifestsSignedBytesAtTheLobbysAddressAreRefusedFromNginx) {
    AnotherNamesManifestIsRefused(/*nginx=*/true);
}

} // namespace

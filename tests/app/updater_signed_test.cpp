// The real Pelluvar.exe with the publisher's key in its own INI file: it takes a manifest only
// with a signature by that key, and treats anything else as a server it cannot reach.
#include "tests/app/updater_fixture.h"

namespace {

using namespace pvtest;

// Fixture for a client whose installed file is one version behind the published one. Each test
// starts the server and writes the updater's key itself, so the same signed tree can be met with a
// matching key, a wrong one or none.
class SignedUpdate : public UpdaterTest {
protected:
    // One file differs; the client is published signed.
    void PutSignedUpdate() {
        PutInstalled("changed.txt", "version 1\n");
        PutClient("changed.txt", "version 2\n");
        // The key pair has to exist before PublishSigned, which signs with key_file; the public
        // half is kept for the test to put into the INI file.
        public_key = MakeSigningKey(key_file);
        PublishSigned(key_file);
    }
    fs::path Signature() const { return server_root / "update1916/xml/Quenloft.xml.sig"; }
    int SignatureRequests() const {
        return server->CountRequests("/update1916/xml/Quenloft.xml.sig");
    }

    // Built from the base class's dir, which is constructed before this member.
    fs::path key_file = dir / "signing.key";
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
    // Success alone would not show that the signature was looked at; the request count does.
    EXPECT_EQ(SignatureRequests(), 1);
    const auto runs = Runs(LogLines());
    // Stops here unless there is exactly one run, since runs[0] is read next.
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
    // With no key configured the signature is not even requested.
    EXPECT_EQ(SignatureRequests(), 0);
}

// A manifest of someone else's, with digests of their files, is the attack this closes.
TEST_F(SignedUpdate, WhatDoesNotVerifyEndsTheRunWithTheMessageAndALogLine) {
    PutSignedUpdate();
    // Both are read up front because the loop below overwrites or removes these files on the
    // server.
    const std::string manifest = ReadFile(Manifest());
    const std::string signature = ReadFile(Signature());
    const fs::path forged_client = dir / "forged-client";
    const fs::path forged_root = dir / "forged-server";
    PutFile(forged_client / "changed.txt", "forged\n");
    // Published into a root of its own, so the real server's packages stay as they are and only
    // the forged manifest's text is borrowed.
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
        // nullopt leaves the server with no signature file at all.
        std::optional<std::string> signature;
        std::string key;
    };
    // Each case spoils one thing and keeps the rest genuine: the manifest, the signature, the
    // key's owner, or the key's text, which loses its first four characters.
    const Case cases[] = {
        {"a forged manifest", forged_manifest, signature, public_key},
        {"no signature", manifest, std::nullopt, public_key},
        {"another publisher's key", manifest, signature, other_key},
        {"a key that is no key", manifest, signature, public_key.substr(4)},
    };
    // The log is kept from case to case, so the expected number of runs grows from 1 to 4.
    std::size_t done = 0;
    for (const Case& c : cases) {
        WriteFile(Manifest(), c.manifest);
        // Clears the previous case's signature, which would otherwise still be served in the "no
        // signature" case; removing an absent file is no error.
        fs::remove(Signature());
        if (c.signature)
            WriteFile(Signature(), *c.signature);
        WriteManifestKey(c.key);

        const ProgramResult run = RunUpdater({"2001Quenloft"});
        // A refused manifest still exits with 0, so the message and the log have to tell the
        // failure apart.
        EXPECT_EQ(run.exit_code, 0) << c.label << run.err;
        EXPECT_EQ(Events(run.err), std::vector<std::string>{MessageBoxEvent(
                                       u8"连接服务器失败", u8"更新游戏文件：失败！", 48)})
            << c.label << run.err;
        EXPECT_EQ(Contents(install / "changed.txt"), "version 1\n") << c.label;
        const auto runs = Runs(LogLines());
        ASSERT_EQ(runs.size(), ++done) << c.label;
        ASSERT_EQ(runs.back().size(), 5u) << c.label;
        EXPECT_EQ(runs.back()[1], "分析UEL：" + ManifestUrl()) << c.label;
        // rfind from position 0 tests for a prefix; the reason in the brackets differs by case and
        // is left open.
        EXPECT_EQ(runs.back()[2].rfind("清单签名未通过验证：" + ManifestUrl() + " (", 0), 0u)
            << c.label << ": " << pv::GbkToUtf8(runs.back()[2]);
        EXPECT_EQ(runs.back()[3], "不需要更新直接退出") << c.label;
        EXPECT_EQ(runs.back()[4], "运行结束：清单检查失败") << c.label;
    }
    // Counted over all four runs: the refusal comes before any request for the package.
    EXPECT_EQ(server->CountRequests("/update1916/7Zip/changed.txt.tl"), 0);
}

} // namespace

// A manifest checked with the publisher's key: its signature fetched beside it and verified over
// its exact bytes.
#include "tests/engine/check_fixture.h"

namespace {

using namespace checktest;

TEST_F(SignedManifestTest, AManifestThatVerifiesIsCheckedAsUsual) {
    const std::string bare = pv::Base64Encode(pv::Ed25519Sign(key.private_pem, manifest));
    for (const std::string& sig : {bare, bare + "\n", bare + "\r\n"}) {
        Serve(manifest, sig);
        const UpdatePlan plan = CheckWithKey(ManifestUrl(), public_key);
        EXPECT_TRUE(plan.Ready());
        EXPECT_EQ(plan.files.size(), 2u);
    }
    EXPECT_EQ(server.CountRequests("/update1916/xml/Quenloft.xml.sig"), 3);
    EXPECT_EQ(Log(), std::vector<std::string>(3, "分析UEL：" + ManifestUrl()));
}

TEST_F(SignedManifestTest, WithoutAKeyNoSignatureIsAskedFor) {
    Serve(manifest, "not a signature");
    EXPECT_EQ(CheckWithKey(ManifestUrl(), "").files.size(), 2u);
    EXPECT_EQ(server.CountRequests("/update1916/xml/Quenloft.xml.sig"), 0);
}

TEST_F(SignedManifestTest, AnythingThatDoesNotVerifyFailsQueuesNothingAndIsLogged) {
    std::string changed = manifest;
    changed[changed.find("b.bin")] = 'c';
    // Patches are part of what is signed: a patch list that another hand changed is refused.
    std::string patched = manifest;
    patched.insert(patched.find("/>"), " patches=\"" + kDigestC + ":10\"");
    std::string repatched = patched;
    repatched[repatched.find(kDigestC)] = 'd';
    const pv::Ed25519KeyPair other = pv::Ed25519Generate();
    const std::string good = SignatureText(manifest);
    const std::string sig_path = "/update1916/xml/Quenloft.xml.sig";
    struct Case {
        const char* label;
        std::string served;    // the manifest on the server
        std::string signature; // its .sig, or nothing
        std::string rules;
        std::string key;
    } cases[] = {
        {"one byte changed", changed, good, "[]", public_key},
        {"a patch list changed", repatched, SignatureText(patched), "[]", public_key},
        {"signed by another key", manifest,
         pv::Base64Encode(pv::Ed25519Sign(other.private_pem, manifest)), "[]", public_key},
        {"no signature (404)", manifest, "", "[]", public_key},
        {"signature status 500", manifest, good,
         R"([{"path": ")" + sig_path + R"(", "status": 500}])", public_key},
        {"connection dropped", manifest, good,
         R"([{"path": ")" + sig_path + R"(", "drop_after": 0, "content_length": 88}])", public_key},
        {"truncated signature", manifest, good.substr(0, 60), "[]", public_key},
        {"signature of 63 bytes", manifest,
         pv::Base64Encode(pv::Ed25519Sign(key.private_pem, manifest).substr(0, 63)), "[]",
         public_key},
        {"garbled signature", manifest, "!" + good.substr(1), "[]", public_key},
        {"empty signature", manifest, "\n", "[]", public_key},
        {"key not base64", manifest, good, "[]", "not-a-key!"},
        {"key of 31 bytes", manifest, good, "[]", pv::Base64Encode(key.public_raw.substr(0, 31))},
        {"signature as key", manifest, good, "[]", good.substr(0, good.size() - 1)},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(server_root / "update1916/xml/Quenloft.xml.sig");
        if (c.signature.empty())
            pvtest::PutFile(server_root / "update1916/xml/Quenloft.xml", c.served);
        else
            Serve(c.served, c.signature);
        server.SetRules(c.rules);
        const std::size_t lines = Log().size();
        const UpdatePlan plan = CheckWithKey(ManifestUrl(), c.key);
        EXPECT_TRUE(plan.files.empty()) << c.label;
        EXPECT_EQ(plan.total_bytes, 0u) << c.label;
        EXPECT_EQ(StopOf(plan), Failure("")) << c.label;
        const std::vector<std::string> log = Log();
        ASSERT_EQ(log.size(), lines + 2) << c.label;
        EXPECT_EQ(log[lines], "分析UEL：" + ManifestUrl()) << c.label;
        EXPECT_EQ(log[lines + 1].rfind("清单签名未通过验证：" + ManifestUrl() + " (", 0), 0u)
            << c.label << ": " << pv::GbkToUtf8(log[lines + 1]);
    }
}

TEST_F(SignedManifestTest, AManifestThatCannotBeFetchedFailsBeforeItsSignatureIsAskedFor) {
    Serve(manifest, SignatureText(manifest));
    server.SetRules(R"([{"path": "/update1916/xml/Quenloft.xml", "status": 404}])");
    EXPECT_EQ(StopOf(CheckWithKey(ManifestUrl(), public_key)), Failure(""));
    EXPECT_EQ(Log(), (std::vector<std::string>{"分析UEL：" + ManifestUrl(),
                                               "清单读取失败：" + ManifestUrl() + " (HTTP 404)"}));
    EXPECT_EQ(server.CountRequests("/update1916/xml/Quenloft.xml.sig"), 0);
}

} // namespace

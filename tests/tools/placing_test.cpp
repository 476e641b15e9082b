// A publish going into place (tools/publish/placing.cpp): the packages, the manifest that names
// them, and its signature.
#include "tests/tools/publish_fixture.h"

#include <regex>

namespace {

using namespace publish_test;
using PlacingTest = PublishTest;

// Every entry is followed from the manifest to its package and back to the client's file: size and
// digest are compared first, then the package is unpacked and its bytes compared.
TEST_F(PlacingTest, WritesAManifestAndAPackageForEveryFile) {
    const auto run = Publisher(
        {"publish", client.string(), server.string(), "--name", "Quenloft", "--version", "1.0.3"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "progress drawn where no one sees it";

    const std::string xml = pvtest::ReadFile(Tree() / "xml" / "Quenloft.xml");
    EXPECT_TRUE(xml.starts_with(R"(<?xml version="1.0" encoding="UTF-8"?>)")) << xml;
    const auto entries = ReadManifest(Tree() / "xml" / "Quenloft.xml");
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries) {
        names.push_back(name);
        EXPECT_EQ(entry.version, "1.0.3");
        EXPECT_EQ(entry.size, fs::file_size(client / name)) << name;
        EXPECT_EQ(entry.md5, Md5sum(client / name)) << name;

        const std::string package = pvtest::ReadFile(Package(name));
        EXPECT_GE(package.size(), 22u) << name;
        EXPECT_EQ(package.front(), '\0') << name;
        // The size passed is the manifest's own, so this also shows that the entry is enough to
        // decode the package.
        const auto unpacked = Publisher(
            {"unpack", Package(name).string(), std::to_string(entry.size), (dir / "out").string()});
        EXPECT_EQ(unpacked.exit_code, 0) << unpacked.err;
        EXPECT_TRUE(pvtest::ReadFile(dir / "out") == pvtest::ReadFile(client / name)) << name;
    }
    // The order is part of the check. Names go by their bytes: capitals, then small letters, then
    // the Chinese name, whose UTF-8 bytes are all above ASCII.
    const std::vector<std::string> expected = {
        "Pelluvar.exe", "Quenloft.exe", "data/cards/deck.bin", "tiny.txt", S(u8"音效/洗牌 1.wav")};
    EXPECT_EQ(names, expected);
}

TEST_F(PlacingTest, SignWritesASignatureOfTheManifestsExactBytes) {
    const fs::path key = dir / "signing.key";
    ASSERT_EQ(Publisher({"keygen", key.string()}).exit_code, 0);
    const auto run = Publisher(
        {"publish", client.string(), server.string(), "--name", "Q", "--sign", key.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const fs::path xml = Tree() / "xml" / "Q.xml";
    const fs::path sig = Tree() / "xml" / "Q.xml.sig";
    EXPECT_NE(run.out.find("signed " + sig.string()), std::string::npos) << run.out;
    const std::string private_key = pvtest::ReadFile(key);
    // Skips the key file's first line, which is no secret, and takes 40 characters of what follows
    // to search for in all the publisher printed.
    const std::string secret = private_key.substr(private_key.find('\n') + 1, 40);
    EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << "the private key shown";

    const std::string text = pvtest::ReadFile(sig);
    // 64 bytes in base64: 63 of them make 84 characters, the last one two more and "==", so 86
    // before the padding. The pattern must match the whole file, so exactly one newline ends it.
    EXPECT_TRUE(std::regex_match(text, std::regex("[A-Za-z0-9+/]{86}==\n"))) << text;
    const std::string k = key.string(), d = dir.path().string();
    // openssl judges the signature independently of the publisher's own code. It needs the public
    // key, derived here from the private one, and the signature as raw bytes, hence the decoding.
    Sh("openssl pkey -in '" + k + "' -pubout -out '" + d + "/public.pem' && base64 -d '" +
       sig.string() + "' > '" + d + "/sig.bin'");
    // The command stops after "-in " so that each check below can add its own file. With -rawin
    // openssl takes the file as the message itself, not as a digest of it.
    const std::string verify = "openssl pkeyutl -verify -pubin -inkey '" + d +
                               "/public.pem' -rawin -sigfile '" + d + "/sig.bin' -in ";
    EXPECT_EQ(pvtest::RunProgram({"sh", "-c", verify + "'" + xml.string() + "'"}).exit_code, 0);
    std::string changed = pvtest::ReadFile(xml);
    // One flipped bit, with the length unchanged, must make the check fail; otherwise the success
    // above would prove little.
    changed[changed.size() / 2] ^= 1;
    pvtest::WriteFile(dir / "changed.xml", changed);
    EXPECT_NE(pvtest::RunProgram({"sh", "-c", verify + "'" + d + "/changed.xml'"}).exit_code, 0);

    // Published again without the key, every client that checks signatures would be cut off:
    // refused, with the tree as it was.
    Put("tiny.txt", "y");
    // Read after tiny.txt was changed but before the run, so that a manifest rewritten for the new
    // file would show as a difference.
    const std::string signed_xml = pvtest::ReadFile(xml);
    const auto refused = Publisher({"publish", client.string(), server.string(), "--name", "Q"});
    EXPECT_EQ(refused.exit_code, 3) << refused.out;
    EXPECT_NE(refused.err.find(sig.string() + ": the manifest is signed"), std::string::npos)
        << refused.err;
    EXPECT_EQ(pvtest::ReadFile(xml), signed_xml);
    // The refused run must leave the signature as well, or the manifest still served would have
    // lost it.
    EXPECT_TRUE(fs::exists(sig));
    // Meant: the old signature would no longer fit, so it goes.
    const auto unsigned_run =
        Publisher({"publish", client.string(), server.string(), "--name", "Q", "--unsigned"});
    ASSERT_EQ(unsigned_run.exit_code, 0) << unsigned_run.err;
    EXPECT_NE(unsigned_run.out.find("removed " + sig.string()), std::string::npos)
        << unsigned_run.out;
    // The signature goes but the manifest stays: clients that ask for none are still served.
    EXPECT_FALSE(fs::exists(sig));
    EXPECT_TRUE(fs::exists(xml));
}

// The signed bytes say which manifest they are, so that a client asking for one name takes no
// other manifest of the tree signed with the same key.
TEST_F(PlacingTest, TheManifestsRootNamesIt) {
    // One key signs both manifests, so the signature alone cannot tell them apart and the name
    // within the signed bytes has to.
    const fs::path key = dir / "signing.key";
    ASSERT_EQ(Publisher({"keygen", key.string()}).exit_code, 0);
    // The second name uses each kind of character a manifest name may hold besides letters: a
    // digit, "_", "-" and ".".
    for (const char* name : {"Quenloft", "Game_2-b.x"}) {
        const auto run = Publisher(
            {"publish", client.string(), server.string(), "--name", name, "--sign", key.string()});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const fs::path manifest = Tree() / "xml" / (std::string(name) + ".xml");
        // Python's parser reads the name here, so it must be a proper attribute of the root and
        // not just text that looks right.
        const auto read = pvtest::RunProgram({"python3", "-c",
                                              "import sys, xml.etree.ElementTree as ET\n"
                                              "print(ET.parse(sys.argv[1]).getroot().get('name'))",
                                              manifest.string()});
        EXPECT_EQ(read.out, std::string(name) + "\n") << read.err;
        // The exact line, on its own between newlines. Both names expect serial 1 although they
        // share a tree: the second name's first publish does not carry on from the first name's
        // serial.
        EXPECT_NE(pvtest::ReadFile(manifest).find("\n<manifest name=\"" + std::string(name) +
                                                  "\" serial=\"1\">\n"),
                  std::string::npos);
        EXPECT_EQ(ReadManifest(manifest).size(), 5u);
    }
}

} // namespace

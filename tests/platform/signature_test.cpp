/*
 * Generates Ed25519 key pairs, signs with them, and checks the result against the verifier and
 * against the openssl program. Each test makes the keys and text it needs, so the tests can run in
 * any order.
 */
#include "platform/services/signature.h"

#include <gtest/gtest.h>

// Verification and base64, which the Windows build has too, are tested in
// signature_verify_test.cpp.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

TEST(Signature, SignedMessageVerifiesAndAnyChangeFails) {
    auto pair = pv::Ed25519Generate();
    ASSERT_EQ(pair.public_raw.size(), 32u);
    ASSERT_NE(pair.private_pem.find("BEGIN PRIVATE KEY"), std::string::npos);
    std::string message = "<?xml version=\"1.0\"?><manifest/>\r\n";
    std::string sig = pv::Ed25519Sign(pair.private_pem, message);
    ASSERT_EQ(sig.size(), 64u);
    EXPECT_TRUE(pv::Ed25519Verify(pair.public_raw, message, sig));

    std::string changed = message;
    // Index 5 is the space after "<?xml"; flipping its lowest bit makes it '!' (0x20 to 0x21). The
    // length stays 35 bytes or whatever it was, so only the content can cause the refusal.
    changed[5] ^= 1;
    EXPECT_FALSE(pv::Ed25519Verify(pair.public_raw, changed, sig));
    auto other = pv::Ed25519Generate();
    EXPECT_FALSE(pv::Ed25519Verify(other.public_raw, message, sig));
    // A signature of 63 bytes and a key of 31 must be answered with false; an exception would fail
    // the test.
    EXPECT_FALSE(pv::Ed25519Verify(pair.public_raw, message, sig.substr(0, 63)));
    EXPECT_FALSE(pv::Ed25519Verify(pair.public_raw.substr(0, 31), message, sig));
    std::string flipped = sig;
    flipped[10] ^= 0x40;
    EXPECT_FALSE(pv::Ed25519Verify(pair.public_raw, message, flipped));
}

TEST(Signature, SigningRefusesSomethingThatIsNotAnEd25519Key) {
    EXPECT_THROW(pv::Ed25519Sign("not a key", "x"), std::runtime_error);
}

// The openssl command line is an independent peer: Ed25519 is deterministic, so it must
// produce our signature byte for byte from the same key file.
TEST(Signature, MatchesTheOpensslCommandLine) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("pv-sig-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto pair = pv::Ed25519Generate();
    std::string message = "file list \xB8\xFC\xD0\xC2\n";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before openssl reads it.
    std::ofstream(dir / "key.pem") << pair.private_pem;
    std::ofstream(dir / "msg", std::ios::binary) << message;
    // With -rawin openssl takes the file as the message itself and not as a digest already made.
    std::string cmd = "openssl pkeyutl -sign -rawin -inkey " + (dir / "key.pem").string() +
                      " -in " + (dir / "msg").string() + " -out " + (dir / "sig").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "sig", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), pv::Ed25519Sign(pair.private_pem, message));
    std::filesystem::remove_all(dir);
}

} // namespace

// Built for Windows too (windows/tests/), where libgcrypt verifies. Signing is the
// publisher's, on Linux only, so the key and signature here were made once with it.
#include "platform/services/signature.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// EXPECT is used because ASSERT cannot appear in a function that returns a value. After a failure
// the bytes are still returned, and the size checks in the caller stop the test.
std::string Decoded(const char* text) {
    std::string bytes;
    EXPECT_TRUE(pv::Base64Decode(text, bytes)) << text;
    return bytes;
}

TEST(Signature, SignatureMadeOnceVerifiesAndAnyChangeFails) {
    const std::string key = Decoded("f9haoo1lqIm5hlBd+gBpwNSgbZRYxWuE2dkHh9BVboM=");
    const std::string other = Decoded("bzcW1vM+MPsy5QIVXGcBN0qnQ3qVHz/VjItcerhmj4s=");
    const std::string message = "<?xml version=\"1.0\"?><manifest/>\r\n";
    const std::string sig = Decoded("VGedspwfdxwPlXXqBY4enQCbxaPkiDrk/crzrGvBJJzAcZEk9CMTyqOyS9M+"
                                    "I48k6GM/YI9nIz3Fo2pmuSIwDw==");
    ASSERT_EQ(key.size(), 32u);
    ASSERT_EQ(sig.size(), 64u);
    std::string changed = message;
    changed[5] ^= 1;
    // An Ed25519 signature is R in bytes 0 to 31 followed by S in bytes 32 to 63, so byte 10
    // damages R and byte 40 damages S. Both halves must matter to the verifier.
    std::string flipped_r = sig;
    flipped_r[10] ^= 0x40;
    std::string flipped_s = sig;
    flipped_s[40] ^= 0x01;

    // Each row is one call of the verifier. Only the first is valid; the others differ from it in
    // a single argument, so a wrong answer points at that argument.
    struct Case {
        const char* what;
        std::string key, message, signature;
        bool valid;
    } const cases[] = {
        {"as signed", key, message, sig, true},
        {"message changed", key, changed, sig, false},
        {"message cut short", key, message.substr(0, message.size() - 1), sig, false},
        {"another key", other, message, sig, false},
        {"signature cut short", key, message, sig.substr(0, 63), false},
        {"key cut short", key.substr(0, 31), message, sig, false},
        {"signature forged in R", key, message, flipped_r, false},
        {"signature forged in S", key, message, flipped_s, false},
        {"empty signature", key, message, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pv::Ed25519Verify(c.key, c.message, c.signature), c.valid) << c.what;
}

TEST(Base64, EncodesAndDecodesStrictly) {
    struct Case {
        const char* text;
        bool ok;
        const char* bytes;
    };
    // One line ending, "\n" or "\r\n", is accepted after the text, but a second is not, and
    // neither is empty text. In "TQ==" the Q stands for 010000, whose last four bits are unused
    // and zero; the R of "TR==" is 010001, which leaves a set bit that no byte would carry.
    const Case cases[] = {
        {"TWFu", true, "Man"}, {"TWE=", true, "Ma"},    {"TQ==", true, "M"},
        {"TQ==\n", true, "M"}, {"TQ==\r\n", true, "M"}, {"TQ==\n\n", false, ""},
        {"TR==", false, ""}, // padding bits set
        {"TWE", false, ""},  // length not a multiple of four
        {"TW-u", false, ""}, // URL-safe alphabet is not ours
        {"T===", false, ""},   {"=QQQ", false, ""},     {"", false, ""},
        {" TWFu", false, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(pv::Base64Decode(c.text, out), c.ok) << c.text;
        // The output is compared only after success; for refused text the test asks nothing of
        // what is left in it.
        if (c.ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
            std::string text = c.text;
            // The encoder adds no line ending, so "TQ==\r\n" has to be compared as "TQ==".
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            EXPECT_EQ(pv::Base64Encode(out), text);
        }
    }
    // Every byte value goes through once, including zero and those above 127. As 256 is 85 times 3
    // plus 1, the encoded text also ends in a padded group.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    std::string back;
    ASSERT_TRUE(pv::Base64Decode(pv::Base64Encode(all), back));
    EXPECT_EQ(back, all);
}

} // namespace

/*
 * Checks MD5 digests from the bare algorithm up to whole files. The incremental context is held
 * against published digests, against itself with the input cut differently, and against a known
 * digest of a very long input. File digests are compared with those of the external md5sum
 * program, so an error in the code under test cannot hide in the expected value. The last test
 * covers files that cannot be read, which must raise an error and not yield a digest.
 */
#include "updater/engine/digest.h"

#include "platform/base/errors.h"
#include "platform/win32/kernel/files.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Deterministic bytes, so a failure can be reproduced.
std::string Bytes(std::size_t size, unsigned seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes with every
    // library.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        b = static_cast<char>(random());
    }
    return bytes;
}

std::string Md5sum(const std::string& host_path) {
    // The path must hold no backslash or newline: md5sum would then start its line with a
    // backslash, and the first 32 characters would no longer be the digest.
    const auto result = pvtest::RunProgram({"md5sum", "-b", host_path});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out.substr(0, 32);
}

struct Vector {
    const char* message;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Context, MatchesTheRfc1321Suite) {
    for (const auto& v : kRfc1321) {
        EXPECT_EQ(Md5TextOf(v.message), v.digest) << '"' << v.message << '"';
    }
}

TEST(Md5Context, GivesTheSameDigestWhateverThePiecesAre) {
    const std::string message = Bytes(1000, 1);
    const std::string whole = Md5TextOf(message);
    // MD5 works on blocks of 64 bytes and ends with a padding byte and an 8-byte length. The sizes
    // on either side of 64 leave the context's partial block nearly full, just full or just
    // overrun.
    for (const std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
        Md5Context context;
        for (std::size_t at = 0; at < message.size(); at += piece) {
            // The last piece is cut to what is left: pieces of 999 end with one of a single byte.
            context.Update(message.data() + at, std::min(piece, message.size() - at));
        }
        EXPECT_EQ(Md5Text(context.Final()), whole) << "pieces of " << piece;
    }
}

TEST(Md5Context, CarriesTheBitCountPastItsLowWord) {
    // 2^32 bits is 512 MiB: the low word of the bit count wraps into the high one.
    const std::size_t size = (std::size_t{1} << 29) + 3;
    const std::vector<char> zeros(1 << 20, 0);
    Md5Context context;
    std::size_t left = size;
    while (left > 0) {
        // This gives 512 full pieces of 1 MiB and then one of 3 bytes. The bit count ends at 2^32
        // + 24, so a lost carry would leave just 24.
        const std::size_t n = std::min(left, zeros.size());
        context.Update(zeros.data(), n);
        left -= n;
    }
    // md5sum of the same count of zero bytes: head -c 536870915 /dev/zero | md5sum
    EXPECT_EQ(Md5Text(context.Final()), "f477dd2300ffb741b990c4eac208d915");
}

TEST(Md5Text, WritesEveryByteAsTwoLowercaseDigits) {
    // Values below 0x10 show a dropped leading zero, and those above 0x7f show a byte widened with
    // its sign.
    const std::array<std::uint8_t, 16> digest = {0x00, 0x05, 0x0a, 0x0f, 0x10, 0xd4, 0xff, 0x7e,
                                                 0x00, 0x00, 0x01, 0x20, 0xab, 0xcd, 0xef, 0x09};
    EXPECT_EQ(Md5Text(digest), "00050a0f10d4ff7e00000120abcdef09");
}

TEST(GetFileMd5, AgreesWithMd5sumAroundTheBlockAndPaddingEdges) {
    pvtest::TempDir dir;
    // A tail of 55 bytes is the longest that fits one block with its padding: 55 + 1 + 8 = 64.
    // From 56 on, the padding needs a further block.
    for (const std::size_t size :
         {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 1023u, 1024u, 1025u, 3u * 1024 * 1024 + 17}) {
        const auto path = dir / ("f" + std::to_string(size));
        pvtest::WriteFile(path, Bytes(size, static_cast<unsigned>(size)));
        const std::string text = GetFileMd5(path.string());
        EXPECT_EQ(text, Md5sum(path.string())) << size << " bytes";
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
        // An empty text would pass the check of its characters, so the length is checked as well.
        EXPECT_EQ(text.size(), 32u);
    }
}

TEST(GetFileMd5, TakesNarrowNamesInCodePage936) {
    pvtest::TempDir dir;
    const std::string content = "游戏文件";
    std::filesystem::create_directories(dir / u8"更新");
    pvtest::WriteFile(dir / u8"更新" / u8"数据.bin", content);
    // Plain literals are code page 936 in this build, as the updater's names are.
    const std::string narrow = pv::NarrowPath(dir.path().string()) + "/更新\\数据.bin";
    // Both arguments name one file: the first in code page 936 with mixed separators, the second
    // as the host spells it, which is what md5sum needs.
    EXPECT_EQ(GetFileMd5(narrow), Md5sum((dir / u8"更新" / u8"数据.bin").string()));
}

TEST(GetFileMd5, RaisesAFileErrorNamingTheFileAndTheCause) {
    pvtest::TempDir dir;
    std::filesystem::create_directories(dir / "folder");
    pvtest::WriteFile(dir / "busy.bin", "being written");
    // The stream stays open through the whole loop, since the busy.bin case depends on it.
    std::FILE* writer = pv::OpenStream((dir / "busy.bin").c_str(), "wb");
    ASSERT_NE(writer, nullptr);

    struct Case {
        std::string name;
        std::string cause;
    };
    const Case cases[] = {
        {"missing.bin", "No such file or directory"},
        {"folder", "Is a directory"},
        {"missing/inner.bin", "No such file or directory"},
        {"busy.bin", ""}, // held by a writer: cannot be opened, whatever the system calls it
    };
    for (const auto& c : cases) {
        const std::string path = (dir / c.name).string();
        try {
            GetFileMd5(path);
            // Reached only when nothing was thrown. An exception of another type leaves the loop
            // and fails the test.
            ADD_FAILURE() << c.name << " was digested";
        } catch (const pv::FileError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(path), std::string::npos) << text;
            // An empty cause is found in every text, so for busy.bin only the path is really
            // checked.
            EXPECT_NE(text.find(c.cause), std::string::npos) << text;
        }
    }
    std::fclose(writer);
    // Once the writer is gone the same file can be digested, which shows that the open stream
    // caused the error.
    EXPECT_EQ(GetFileMd5((dir / "busy.bin").string()), Md5sum((dir / "busy.bin").string()));
}

} // namespace

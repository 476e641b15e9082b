/*
 * Decodes LZMA packages and checks what comes out, first into a file through DecodeToFile, then
 * into a callback through PackageStream. The inputs come from the xz program or the in-process
 * encoder and are then padded, cut, damaged or given a wrong size. Results are compared with the
 * original bytes, with a direct run of LzmaDecodeRaw, or, for the callback, with the file that the
 * same input produces. The tests hold the code to one rule: once a decoder has started, damage
 * still counts as Written, and whatever was decoded is kept.
 */
#include "format/package_stream.h"

#include "format/coder.h"
#include "platform/services/lzma.h"
#include "platform/win32/kernel/files.h"
#include "tests/support/lzma_stream.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A raw stream has no header to carry its settings, so both sides must agree on them. These pack
// into the properties byte as (pb * 5 + lp) * 9 + lc = (2 * 5 + 0) * 9 + 3 = 93, the 0x5D passed
// to LzmaDecodeRaw below.
const std::string kXzRaw = "--lzma1=lc=3,lp=0,pb=2,dict=16MiB";

// Text-like bytes that compress about as well as a game client's files do.
std::string Compressible(std::size_t size, unsigned seed) {
    static const char* const kWords[] = {"table",  "card", "lobby", "player", "score", "round",
                                         "dealer", "seat", "trump", "hand",   "\n",    "    "};
    // The C++ standard fixes the sequence of mt19937, so a seed gives the same text on each run
    // and a failure can be repeated.
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        text += kWords[random() % std::size(kWords)];
        text += ' ';
        text += std::to_string(random() % 1000);
    }
    // The loop stops at or beyond the size, so the surplus of the last word and number is cut off
    // here.
    text.resize(size);
    return text;
}

using pvtest::Encode;

// Runs xz on a file in the test's folder and returns its standard output, which -c selects. Each
// call overwrites the same input file. The exit code is checked with EXPECT because ASSERT cannot
// be used in a function that returns a value.
std::string XzCompress(const pvtest::TempDir& dir, const std::string& data,
                       const std::vector<std::string>& format) {
    pvtest::WriteFile(dir / "xz-in", data);
    std::vector<std::string> argv = {"xz", "-c"};
    argv.insert(argv.end(), format.begin(), format.end());
    argv.push_back((dir / "xz-in").string());
    const auto result = pvtest::RunProgram(argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
}

// What the download pass hands over: the package followed by the rest of its receive buffer.
std::string Received(const std::string& package) {
    return package + std::string(8192, '\0');
}

// Keeps a missing file apart from an empty one, which would both show as empty bytes.
struct Decoded {
    DecodeResult result;
    bool exists;
    std::string bytes;
};

// Decodes to one fixed name in the folder. The size is the one claimed for the decoded file, not
// the length of the input.
Decoded Decode(const pvtest::TempDir& dir, const std::string& input, std::uint32_t size) {
    const fs::path out = dir / "out.dtm";
    // Without this, a file left by the previous case could pass for the output of this one.
    fs::remove(out);
    const DecodeResult result = DecodeToFile(input.data(), input.size(), out.string(), size);
    const bool exists = fs::exists(out);
    return {result, exists, exists ? pvtest::ReadFile(out) : std::string()};
}

TEST(DecodeToFile, WritesTheWholeFileFromASoundPackage) {
    pvtest::TempDir dir;
    const std::string original = Compressible(100000, 7);
    pv::LzmaEncoderSettings no_marker;
    // Such a stream does not say where it ends; only the size given to the decoder stops it before
    // the padding.
    no_marker.end_marker = false;
    const std::string from_xz = XzCompress(dir, original, {"--format=raw", kXzRaw});
    const std::string ours = Encode(original);
    // A raw LZMA stream begins with a zero byte. The next test changes that byte to make a stream
    // that is wrong from its start.
    ASSERT_EQ(from_xz.front(), '\0');

    struct Case {
        const char* what;
        std::string input;
    };
    const Case cases[] = {
        {"xz's stream with its end marker", Received(from_xz)},
        {"our stream with its end marker", Received(ours)},
        {"a stream without an end marker", Received(Encode(original, no_marker))},
        {"a stream followed by other bytes", from_xz + std::string(100, '\xff')},
        {"exactly the stream", from_xz},
    };
    for (const auto& c : cases) {
        const Decoded d = Decode(dir, c.input, 100000);
        EXPECT_EQ(d.result, DecodeResult::Written) << c.what;
        // Compared inside EXPECT_TRUE so that a mismatch reports a byte count instead of printing
        // two texts of 100000 bytes.
        EXPECT_TRUE(d.bytes == original) << c.what << ": " << d.bytes.size() << " bytes";
    }
}

TEST(DecodeToFile, AcceptsDamageAndWritesWhatCameOutBeforeIt) {
    pvtest::TempDir dir;
    const std::string original = Compressible(100000, 8);
    const std::string package = XzCompress(dir, original, {"--format=raw", kXzRaw});
    std::string not_zero = package;
    not_zero[0] = 1;
    // These settings pack to (0 * 5 + 2) * 9 + 0 = 18 instead of 93. Nothing in the raw stream
    // reveals that, so the decoder reads it with the wrong model and yields other bytes.
    std::string other_settings =
        XzCompress(dir, original, {"--format=raw", "--lzma1=lc=0,lp=2,pb=0,dict=16MiB"});

    struct Case {
        const char* what;
        std::string input;
        std::uint32_t size;
        std::size_t expected_size; // npos: anything up to size, but not the original
    };
    const std::size_t kAny = std::string::npos;
    // In the first case the marker comes after 100000 bytes although 150000 were announced, and
    // the shorter file is accepted. The file with an LZMA-alone header starts with its properties
    // byte, 0x5D, where a raw stream has its zero, so it yields no bytes, just like the package
    // whose first byte was set to 1.
    const Case cases[] = {
        {"an end marker before the size", package, 150000, 100000},
        {"a first byte that is not 0", Received(not_zero), 100000, 0},
        {"an LZMA-alone file with its header",
         Received(XzCompress(dir, original, {"--format=lzma", kXzRaw})), 100000, 0},
        {"other coder settings", Received(other_settings), 100000, kAny},
        {"a package cut short by a cancel", Received(package.substr(0, package.size() / 2)), 100000,
         kAny},
    };
    for (const auto& c : cases) {
        const Decoded d = Decode(dir, c.input, c.size);
        EXPECT_EQ(d.result, DecodeResult::Written) << c.what;
        // Two cases expect zero bytes, and a file that was never created would pass their size
        // check too.
        ASSERT_TRUE(d.exists) << c.what;
        if (c.expected_size == kAny) {
            EXPECT_LE(d.bytes.size(), c.size) << c.what;
            // Where the exact output is not predicted, it must at least differ from the original;
            // otherwise the case would not have damaged anything.
            EXPECT_NE(d.bytes, original) << c.what;
        } else {
            EXPECT_EQ(d.bytes.size(), c.expected_size) << c.what;
            EXPECT_EQ(d.bytes, original.substr(0, c.expected_size)) << c.what;
        }
    }
}

TEST(DecodeToFile, WritesTheBytesDecodedBeforeTheDecoderGaveUp) {
    pvtest::TempDir dir;
    std::mt19937 random(9);
    std::string original(200000, '\0');
    for (auto& b : original) {
        b = static_cast<char>(random() % 4); // a little redundancy, so matches refer back
    }
    const std::string package = Encode(original);
    // Find a damage that the decoder notices part-way; the search is deterministic.
    const pv::LzmaProperties properties = {0x5D, 0, 0, 0, 1};
    std::string damaged;
    pv::LzmaDecodeResult seen{};
    std::string out(original.size(), '\0');
    // The search starts a third of the way in, so that plenty of sound output comes before the
    // damage. Two random bits a byte make a package of roughly 50000 bytes, and a third of that
    // already holds far more than the 1000 bytes compared at the end.
    for (std::size_t at = package.size() / 3; at < package.size(); ++at) {
        // Each try starts from the sound package, so exactly one byte is wrong at a time.
        damaged = package;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
        seen =
            pv::LzmaDecodeRaw(properties, damaged.data(), damaged.size(), out.data(), out.size());
        // Many damaged streams decode to the end as wrong bytes without an error. Only one that is
        // reported as Damaged after giving some output fits this test.
        if (seen.status == pv::LzmaStatus::Damaged && seen.produced > 0) {
            break;
        }
    }
    // The loop can also run out without a hit, and then seen holds just the last try.
    ASSERT_EQ(seen.status, pv::LzmaStatus::Damaged);

    const Decoded d = Decode(dir, damaged, static_cast<std::uint32_t>(original.size()));
    EXPECT_EQ(d.result, DecodeResult::Written);
    EXPECT_EQ(d.bytes.size(), seen.produced);
    // Compared with the direct decode and not with the original, because bytes between the damage
    // and the point where it was noticed may already be wrong.
    EXPECT_TRUE(d.bytes == out.substr(0, seen.produced));
    EXPECT_TRUE(d.bytes.substr(0, 1000) == original.substr(0, 1000));
}

// The file is written in pieces of 256 KiB. A package cut short just after a long match that
// crosses the end of the first piece leaves the rest of that match inside the decoder once all
// the input is taken; it is still part of what the input holds.
TEST(DecodeToFile, WritesEveryByteThatTheInputHoldsWhenAPieceFillsAsTheInputRunsOut) {
    pvtest::TempDir dir;
    constexpr std::size_t kPiece = 256 * 1024;
    std::mt19937 random(5);
    std::string original;
    // Runs of 200 to 269 equal letters compress into long matches, and at least 20000 bytes follow
    // the first piece, so the stream goes on well beyond the boundary.
    while (original.size() < kPiece + 20000) {
        original.append(200 + random() % 70, static_cast<char>('a' + random() % 3));
    }
    const std::string package = Encode(original);
    // The last four bytes are the dictionary size, low byte first: 0x01000000, which is 16 MiB.
    const pv::LzmaProperties properties = {0x5D, 0, 0, 0, 1};
    const auto size = static_cast<std::uint32_t>(original.size());
    std::string out(original.size(), '\0');
    int across = 0;
    // Five bytes are what an LZMA decoder needs before it can start; a shorter cut would end in
    // CannotDecode instead.
    for (std::size_t cut = 5; cut < package.size(); ++cut) {
        const pv::LzmaDecodeResult whole =
            pv::LzmaDecodeRaw(properties, package.data(), cut, out.data(), out.size());
        // Keeps the cuts whose output ends 1 to 300 bytes beyond the piece of 262144. An LZMA
        // match has at most 273 bytes, so one that starts on the last byte of the piece ends at
        // 262416, inside that window.
        if (whole.produced <= kPiece || whole.produced > kPiece + 300) {
            continue;
        }
        ++across;
        const Decoded d = Decode(dir, package.substr(0, cut), size);
        EXPECT_EQ(d.result, DecodeResult::Written);
        ASSERT_EQ(d.bytes.size(), whole.produced) << "cut after " << cut << " bytes";
        EXPECT_TRUE(d.bytes == original.substr(0, whole.produced)) << cut;
    }
    // If no cut fell into the window, the loop would have checked nothing and still passed.
    EXPECT_GT(across, 0);
}

TEST(DecodeToFile, ReportsAnOutputThatCannotBeOpened) {
    pvtest::TempDir dir;
    const std::string package = Received(Encode("some bytes of a file"));
    fs::create_directories(dir / "folder");
    pvtest::WriteFile(dir / "file", "a file where a folder is expected");
    // Three causes: the parent folder does not exist, the output is itself a folder, and the
    // parent is a regular file.
    for (const char* name : {"missing/out.dtm", "folder", "file/out.dtm"}) {
        const fs::path out = dir / name;
        std::string why;
        EXPECT_EQ(DecodeToFile(package.data(), package.size(), out.string(), 20, &why),
                  DecodeResult::CannotWrite)
            << name;
        EXPECT_FALSE(fs::is_regular_file(out)) << name;
        // Searching backwards from position 0 can match only there, so this tests that the message
        // starts with the path. The next check wants more than the two characters of the separator
        // after it.
        EXPECT_EQ(why.rfind(out.string() + ": ", 0), 0u) << why;
        EXPECT_GT(why.size(), out.string().size() + 2) << "no cause in " << why;
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(DecodeToFile, ReportsADiskThatIsFullWithItsCause) {
    // Every write to this device fails as on a full disk, for root too.
    const std::string package = Received(Encode(std::string(100000, 'z')));
    std::string why;
    // The device can be opened, so the failure has to be picked up from the writing and not from
    // the opening.
    EXPECT_EQ(DecodeToFile(package.data(), package.size(), "/dev/full", 100000, &why),
              DecodeResult::CannotWrite);
    EXPECT_EQ(why, "/dev/full: " + std::generic_category().message(ENOSPC));
}

TEST(DecodeToFile, LeavesAnEmptyFileWhenTheDecoderCannotStart) {
    pvtest::TempDir dir;
    pvtest::WriteFile(dir / "out.dtm", "an older temporary file");
    // One byte short of the five that a decoder needs to start. The older content must be gone all
    // the same, so the output is emptied even when nothing can be decoded.
    const std::string short_input(4, '\0');
    EXPECT_EQ(DecodeToFile(short_input.data(), short_input.size(), (dir / "out.dtm").string(), 100),
              DecodeResult::CannotDecode);
    EXPECT_EQ(pvtest::ReadFile(dir / "out.dtm"), "");
}

TEST(DecodeToFile, TakesNarrowPathsAndEmptyFiles) {
    pvtest::TempDir dir;
    fs::create_directories(dir / u8"临时");
    const std::string text = "the decoded file";
    const std::string package = Received(Encode(text));
    // Plain literals are code page 936 in this build, as the updater's paths are.
    const std::string narrow = pv::NarrowPath(dir.path().string()) + "/临时\\游戏.exe.dtm";
    EXPECT_EQ(DecodeToFile(package.data(), package.size(), narrow,
                           static_cast<std::uint32_t>(text.size())),
              DecodeResult::Written);
    // Read back under its Unicode name, which shows that the narrow bytes were converted and the
    // backslash was taken as a separator.
    EXPECT_EQ(pvtest::ReadFile(dir / u8"临时" / u8"游戏.exe.dtm"), text);

    // The package still holds 16 bytes of text; the announced size of 0 wins, and that counts as
    // success.
    EXPECT_EQ(DecodeToFile(package.data(), package.size(), (dir / "empty.dtm").string(), 0),
              DecodeResult::Written);
    EXPECT_EQ(pvtest::ReadFile(dir / "empty.dtm"), "");
}

// Decoded bytes handed over instead of written: the same bytes as the file gets, by the same
// loop, in pieces that never hold more than the file, whether the stream decodes on the writer's
// thread (a small package) or on its own (one of several chunks).
TEST(PackageStream, HandsOverWhatItWouldWriteToAFile) {
    pvtest::TempDir dir;
    const std::string small = Compressible(100000, 3);
    // Three MiB with four random bits in each byte shrink to about half, which keeps the package
    // above the 1 MiB asserted below.
    std::string large(3 << 20, '\0');
    std::mt19937 random(4);
    for (auto& b : large)
        b = static_cast<char>(random() % 16);
    const std::string large_package = Encode(large);
    ASSERT_GT(large_package.size(), std::size_t{1} << 20);
    struct Case {
        const char* what;
        std::string input;
        std::uint32_t size;
        std::size_t block; // written in blocks of this size
    } cases[] = {
        {"a small package", Received(Encode(small)), 100000, 1 << 16},
        {"a large package in small blocks", large_package, static_cast<std::uint32_t>(large.size()),
         1000},
        {"a large package at once", large_package, static_cast<std::uint32_t>(large.size()),
         large_package.size()},
        {"an end marker before the size", Encode(small), 150000, 4096},
        {"a package cut short", large_package.substr(0, large_package.size() / 2),
         static_cast<std::uint32_t>(large.size()), 1 << 16},
        {"a size shorter than the package's file", large_package, 5000, 1 << 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file route gives the expected bytes, so the cut and the mis-sized cases need no
        // prediction of their own.
        const Decoded file = Decode(dir, c.input, c.size);
        std::string taken;
        std::size_t largest_piece = 0;
        PackageStream stream(c.size, [&](const std::uint8_t* piece, std::size_t size) {
            taken.append(reinterpret_cast<const char*>(piece), size);
            largest_piece = std::max(largest_piece, size);
        });
        // The last block is usually shorter: a package is fed 1000 bytes at a time and then
        // whatever remains.
        for (std::size_t at = 0; at < c.input.size(); at += c.block)
            stream.Write(c.input.data() + at, std::min(c.block, c.input.size() - at));
        EXPECT_EQ(stream.Finish(/*pad=*/false), DecodeResult::Written);
        EXPECT_EQ(stream.Decoded(), taken.size());
        EXPECT_EQ(taken.size(), file.bytes.size());
        EXPECT_TRUE(taken == file.bytes);
        EXPECT_LE(largest_piece, std::size_t{256} * 1024);
    }
}

TEST(PackageStream, HandsOverNothingFromWhatCannotStartADecoder) {
    bool taken = false;
    PackageStream stream(100, [&](const std::uint8_t*, std::size_t) { taken = true; });
    // The length is passed explicitly, since the text read as a C string would be empty.
    stream.Write("\0\0\0\0", 4);
    EXPECT_EQ(stream.Finish(/*pad=*/false), DecodeResult::CannotDecode);
    EXPECT_FALSE(taken);
    EXPECT_EQ(stream.Decoded(), 0u);
}

TEST(PackageStream, LooksPastTheSizeWhenHandingOverToo) {
    const std::string original = Compressible(50000, 11);
    const std::string package = Encode(original);
    // With 50000 the stream ends exactly at the size. With 49999 one more byte is in it, which
    // PastSize must report while the callback still gets only 49999.
    for (const std::uint32_t size : {50000u, 49999u}) {
        std::string taken;
        PackageStream stream(size, [&](const std::uint8_t* piece, std::size_t count) {
            taken.append(reinterpret_cast<const char*>(piece), count);
        });
        // Asked for before the first Write, so that it holds for the whole stream.
        stream.LookPastSize();
        stream.Write(package.data(), package.size());
        EXPECT_EQ(stream.Finish(/*pad=*/false), DecodeResult::Written) << size;
        EXPECT_EQ(stream.PastSize(), size < original.size()) << size;
        EXPECT_TRUE(taken == original.substr(0, size)) << size;
    }
}

} // namespace

// Built for Windows too (windows/tests/), where the decoder is the LZMA SDK's.
#include "platform/services/lzma.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <stdexcept>
#include <string>

namespace {

// The settings byte 0x5D is (2 * 5 + 0) * 9 + 3 = 93, for the 3, 0, 2 that MakeLzmaProperties
// takes, and the other four bytes are the dictionary size 0x01000000, 16 MiB, lowest byte first.
// Encode keeps the encoder's default settings when it gets no window, so those defaults have to
// fit these properties.
const pv::LzmaProperties kPackage = {0x5D, 0x00, 0x00, 0x00, 0x01};

// The fixed seed makes the text repeatable: mt19937 gives the same numbers with every standard
// library, and the streams kept on disk decode to exactly these bytes. A shorter sample is the
// beginning of a longer one. Changing the seed or the letters means making those streams again.
std::string Sample(std::size_t size) {
    std::mt19937 random(3);
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        // The literal has 17 characters before its terminating zero, so the index stays on them. A
        // standard distribution could pick differently from one library to the next; the plain
        // remainder cannot.
        b = "lobby card table "[random() % 17];
    }
    return bytes;
}

// A window, and what a stream that starts from it makes of it: the window edited here and
// there, and grown. Odd sizes, so that the coders' positions behind the window are no multiple
// of anything.
const std::string kWindow = Sample(100003);
// Works on its own copy, so kWindow stays as it was. For 100003 bytes it changes 20 of them, at
// 17, 5017 and so on up to 95017, and with the 1001 bytes added the result is 101004 long.
std::string Edited(std::string bytes) {
    for (std::size_t at = 17; at < bytes.size(); at += 5000)
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes + Sample(1001);
}
// The dictionary of 2 * 100003 = 200006 bytes must agree with the size Encode sets for a window,
// since a raw stream carries no properties of its own.
pv::LzmaProperties WindowProperties() {
    return pv::MakeLzmaProperties(3, 0, 2, static_cast<std::uint32_t>(2 * kWindow.size()));
}
// A view, not a copy: the string must outlive the span and stay unchanged while it is in use.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The streams the Linux build's encoder made once of the samples, for the Windows build,
// which has no encoder (tests/platform/data/lzma/).
std::string MadeOnce(std::size_t size, bool end_marker, const char* kind = "sample") {
    const char* tests = std::getenv("PELLUVAR_TESTS");
    if (!tests)
        throw std::runtime_error("PELLUVAR_TESTS is not set");
    // For example, 50000 bytes without an end marker are read from sample-50000-unmarked.lzma, and
    // the edited window from window-101004.lzma.
    const std::string path = std::string(tests) + "/platform/data/lzma/" + kind + "-" +
                             std::to_string(size) + (end_marker ? "" : "-unmarked") + ".lzma";
    // Text mode on Windows would change line endings and stop at a 0x1A byte, either of which
    // ruins a compressed stream.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifdef _WIN32
// Just the size of the data chooses the stream, so the data has to be Sample of that size, and a
// test that uses a new size needs a new file as well.
std::string Encode(const std::string& data, bool end_marker = true) {
    return MadeOnce(data.size(), end_marker);
}
std::string EncodeFromWindow(const std::string& data) {
    return MadeOnce(data.size(), true, "window");
}
#else
std::string Encode(const std::string& data, bool end_marker = true,
                   std::span<const std::uint8_t> window = {}) {
    pv::LzmaEncoderSettings settings;
    settings.end_marker = end_marker;
    // An empty window leaves the default dictionary, the one kPackage describes.
    if (!window.empty()) {
        settings.dictionary_size = static_cast<std::uint32_t>(2 * window.size());
        settings.window = window;
    }
    std::string out;
    // The callback appends to out by reference, so out is declared first and outlives the encoder.
    pv::LzmaEncoder encoder(settings, [&](std::span<const std::uint8_t> bytes) {
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    });
    // In uneven pieces, as a file is read.
    for (std::size_t at = 0; at < data.size(); at += 7777) {
        // The last piece is what remains: 50000 bytes go in as six pieces of 7777 and one of 3338.
        const std::size_t n = std::min<std::size_t>(7777, data.size() - at);
        encoder.Write({reinterpret_cast<const std::uint8_t*>(data.data() + at), n});
    }
    // Has to come before out is returned, as this is where the encoder learns that no more data
    // follows.
    encoder.Finish();
    return out;
}
std::string EncodeFromWindow(const std::string& data) {
    return Encode(data, true, Bytes(kWindow));
}

TEST(Lzma, StreamsMadeOnceForWindowsStillDecodeToTheSamples) {
    struct Case {
        std::size_t size;
        bool end_marker;
        pv::LzmaStatus status;
    } const cases[] = {
        {50000, true, pv::LzmaStatus::EndMarker},
        {50000, false, pv::LzmaStatus::LimitReached},
        {300000, true, pv::LzmaStatus::EndMarker},
    };
    for (const Case& c : cases) {
        const std::string data = Sample(c.size);
        const std::string stream = MadeOnce(c.size, c.end_marker);
        // One byte of room beyond the data lets the decoder go on to the end marker. An unmarked
        // stream gets exact room, so that it stops at the limit instead.
        std::string out(c.size + (c.end_marker ? 1 : 0), '\0');
        const auto result =
            pv::LzmaDecodeRaw(kPackage, stream.data(), stream.size(), out.data(), out.size());
        EXPECT_EQ(result.status, c.status) << c.size;
        EXPECT_EQ(result.produced, c.size) << c.size;
        // Comparing inside EXPECT_TRUE keeps a failure from printing hundreds of thousands of
        // bytes.
        EXPECT_TRUE(out.substr(0, result.produced) == data) << c.size;
    }
    const std::string edited = Edited(kWindow);
    const std::string stream = MadeOnce(edited.size(), true, "window");
    pv::LzmaDecoder decoder(WindowProperties(), edited.size(), Bytes(kWindow));
    std::string out(edited.size(), '\0');
    const pv::LzmaDecoder::Step step =
        decoder.Decode(Bytes(stream), {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
    EXPECT_EQ(step.produced, edited.size());
    EXPECT_TRUE(out == edited);
}

TEST(Lzma, AWindowLargerThanTheDictionaryIsRefused) {
    pv::LzmaEncoderSettings settings;
    settings.dictionary_size = 4096;
    settings.window = Bytes(kWindow);
    EXPECT_THROW(pv::LzmaEncoder(settings, [](std::span<const std::uint8_t>) {}), pv::LzmaError);
}
#endif

TEST(Lzma, AStreamThatStartsFromAWindowDecodesFromThatWindowAlone) {
    const std::string edited = Edited(kWindow);
    const std::string stream = EncodeFromWindow(edited);
    // What it shares with the window costs next to nothing.
    EXPECT_LT(stream.size(), edited.size() / 20);
    std::string other = kWindow;
    // Position 50000 lies between the edits at 45017 and 50017, so the edited text still has the
    // window's byte there, and a decoder given the other window cannot come out right.
    other[50000] = static_cast<char>(other[50000] ^ 1);
    struct Case {
        const char* what;
        std::string window;
        bool same;
    } const cases[] = {
        {"its own window", kWindow, true},
        {"a window one byte apart", other, false},
        {"its window's first half", kWindow.substr(0, kWindow.size() / 2), false},
        {"no window", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pv::LzmaDecoder decoder(WindowProperties(), edited.size(), Bytes(c.window));
        std::string out(edited.size() + 1, '\0');
        const pv::LzmaDecoder::Step step = decoder.Decode(
            Bytes(stream), {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
        // A wrong window may end the decoding early, so the output is cut to what was produced
        // before it is compared.
        out.resize(step.produced);
        EXPECT_EQ(out == edited, c.same);
        if (c.same) {
            EXPECT_EQ(step.status, pv::LzmaStatus::EndMarker);
        }
    }
    // The decoder's dictionary, bounded by what it will take, must still hold the window.
    EXPECT_THROW(pv::LzmaDecoder(pv::MakeLzmaProperties(3, 0, 2, 4096), 10, Bytes(kWindow)),
                 pv::LzmaError);
}

TEST(Lzma, PropertiesAreTheSettingsByteThenTheDictionaryLittleEndian) {
    EXPECT_EQ(pv::MakeLzmaProperties(3, 0, 2, 1u << 24), kPackage);
    // Four different bytes in the dictionary size show their order, which a size such as 1 << 24
    // does not fully do.
    EXPECT_EQ(pv::MakeLzmaProperties(0, 0, 0, 0x12345678),
              (pv::LzmaProperties{0x00, 0x78, 0x56, 0x34, 0x12}));
}

TEST(Lzma, OneCallDecodingReportsWhereItStopped) {
    const std::string data = Sample(50000);
    const std::string stream = Encode(data);
    const std::string unmarked = Encode(data, false);
    std::string bad_first = stream;
    // The range coder's first byte has to be 0 in an LZMA stream.
    bad_first[0] = 7;

    struct Case {
        const char* what;
        pv::LzmaProperties properties;
        std::string input;
        std::size_t limit;
        pv::LzmaStatus status;
        std::size_t produced;
    };
    // The same data ends differently by limit and marker: 60000 bytes of room reach the marker and
    // leave "tail" unread, but without a marker they end in a wish for more input. Four bytes are
    // one short of the five the range coder starts with, and 225 is the first settings byte out of
    // range, as 9 * 5 * 5 = 225 combinations run from 0 to 224.
    const Case cases[] = {
        {"limit inside the data", kPackage, stream, 1234, pv::LzmaStatus::LimitReached, 1234},
        {"end marker first", kPackage, stream + "tail", 60000, pv::LzmaStatus::EndMarker, 50000},
        {"no end marker, exact limit", kPackage, unmarked, 50000, pv::LzmaStatus::LimitReached,
         50000},
        {"input cut short", kPackage, unmarked, 60000, pv::LzmaStatus::NeedsInput, 50000},
        {"first byte not 0", kPackage, bad_first, 50000, pv::LzmaStatus::Damaged, 0},
        {"four bytes", kPackage, stream.substr(0, 4), 50000, pv::LzmaStatus::CannotStart, 0},
        {"unusable properties", {225, 0, 0, 0, 1}, stream, 50000, pv::LzmaStatus::CannotStart, 0},
    };
    for (const auto& c : cases) {
        std::string out(c.limit, '\0');
        const auto result =
            pv::LzmaDecodeRaw(c.properties, c.input.data(), c.input.size(), out.data(), c.limit);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.produced, c.produced) << c.what;
        EXPECT_TRUE(out.substr(0, result.produced) == data.substr(0, result.produced)) << c.what;
    }
}

TEST(Lzma, DecodingInPiecesGivesTheSameBytes) {
    const std::string data = Sample(300000);
    const std::string stream = Encode(data);
    pv::LzmaDecoder decoder(kPackage, data.size());
    std::string out;
    std::size_t at = 0;
    std::uint8_t piece[999];
    pv::LzmaStatus status = pv::LzmaStatus::NeedsInput;
    // LimitReached does not end the loop, because a full piece is no sign that the stream is over.
    while (status != pv::LzmaStatus::EndMarker && status != pv::LzmaStatus::Damaged) {
        const std::size_t n = std::min<std::size_t>(313, stream.size() - at);
        const auto step =
            decoder.Decode({reinterpret_cast<const std::uint8_t*>(stream.data() + at), n}, piece);
        out.append(reinterpret_cast<const char*>(piece), step.produced);
        // Advances by what was consumed, not by n: when the output piece fills up first, the
        // unread input has to be offered again.
        at += step.consumed;
        status = step.status;
        ASSERT_LE(out.size(), data.size());
        // A decoder that asks for input yet neither takes nor gives a byte would keep this loop
        // running forever.
        ASSERT_TRUE(step.consumed > 0 || step.produced > 0 || status != pv::LzmaStatus::NeedsInput);
    }
    EXPECT_EQ(status, pv::LzmaStatus::EndMarker);
    EXPECT_EQ(at, stream.size());
    EXPECT_TRUE(out == data);
}

} // namespace

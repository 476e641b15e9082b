// A signed manifest's stamp and the memory of the stamps taken: the times it says, and the checks
// it makes refuse an older, a stale or another name's manifest.
#include "tests/engine/check_fixture.h"

#include <cstring>

namespace {

using namespace checktest;

TEST(ManifestStamp, TimesAreWrittenAndReadInOneFormOnlyOverEveryYearItCanSay) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1798156800 + 4 * 3600 + 5 * 60 + 6, "2026-12-25T04:05:06Z"},
        {2147483647, "2038-01-19T03:14:07Z"},
        {2147483648, "2038-01-19T03:14:08Z"},
        {4102444799, "2099-12-31T23:59:59Z"},
        // The last second nanoseconds since 1970 can hold in 64 bits, and the one after it.
        {9223372036, "2262-04-11T23:47:16Z"},
        {9223372037, "2262-04-11T23:47:17Z"},
        {10413792000, "2300-01-01T00:00:00Z"},
        {13574563200, "2400-02-29T00:00:00Z"},
        {kLastUtcTime, "9999-12-31T23:59:59Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UtcTimeText(c.seconds), c.text);
        std::int64_t seconds = -1;
        EXPECT_TRUE(ParseUtcTime(c.text, seconds)) << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.text;
    }
    for (const char* bad :
         {"", "2026-12-25T04:05:06", "2026-12-25T04:05:06z", "2026-13-01T00:00:00Z",
          "2025-02-29T00:00:00Z", "2026-12-25T24:00:00Z", "1969-12-31T23:59:59Z",
          "2026-12-25T04:05:06+00:00", " 2026-12-25T04:05:06Z", "2300-02-29T00:00:00Z",
          "10000-01-01T00:00:00Z", "+999-12-31T23:59:59Z", "-001-01-01T00:00:00Z"}) {
        std::int64_t seconds = 0;
        EXPECT_FALSE(ParseUtcTime(bad, seconds)) << bad;
    }
}

TEST_F(StampedManifestTest, AnOlderManifestThanOneTakenIsRefusedAndTheSameOrANewerTaken) {
    struct Step {
        std::uint64_t serial;
        std::string refusal; // the log's reason, or empty when taken
    } steps[] = {
        {5, ""},
        {4, "an older manifest than one already seen: serial 4, already seen 5)"},
        {5, ""},
        {6, ""},
        {5, "an older manifest than one already seen: serial 5, already seen 6)"},
        {0, "an older manifest than one already seen: serial 0, already seen 6)"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.serial);
        const Outcome outcome = CheckSigned(Stamped(step.serial), public_key);
        EXPECT_EQ(pv::GbkToUtf8(outcome.refusal), step.refusal);
        EXPECT_EQ(outcome.tasks, step.refusal.empty() ? 2u : 0u);
    }
    // A refusal writes nothing: the memory still holds the highest serial taken.
    const std::string memory = pvtest::ReadFile(Memory());
    EXPECT_NE(memory.find("\n6 Quenloft\n"), std::string::npos) << memory;
    // Without a key nothing is refused, and nothing is remembered.
    const auto written = std::filesystem::last_write_time(Memory());
    EXPECT_EQ(CheckSigned(Stamped(1), "").tasks, 2u);
    EXPECT_EQ(pvtest::ReadFile(Memory()), memory);
    EXPECT_EQ(std::filesystem::last_write_time(Memory()), written);
}

// One key signs every manifest of a tree, so the signed bytes name the manifest: another one's,
// served at this address, would install its files here and move this name's serial to its own.
TEST_F(StampedManifestTest, AManifestSignedForAnotherNameIsRefusedAndMovesNoSerial) {
    struct Step {
        const char* label;
        const char* name; // the root's name, or nullptr for none
        std::uint64_t serial;
        std::string refusal; // the log's reason, or empty when taken
    } steps[] = {
        {"a publisher before names", nullptr, 3, ""},
        {"the lobby's release", "Quenloft", 4, ""},
        {"the game's manifest", "Game", 12,
         "a manifest signed for another name: Game, asked for Quenloft (serial 12))"},
        {"a name in other letters", "quenloft", 12,
         "a manifest signed for another name: quenloft, asked for Quenloft (serial 12))"},
        {"an unnamed one after a named one", nullptr, 12,
         "a manifest signed without its name, where one signed with it was taken: asked for "
         "Quenloft (serial 12))"},
        {"the lobby's next release", "Quenloft", 5, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        const std::string before =
            std::filesystem::exists(Memory()) ? pvtest::ReadFile(Memory()) : "";
        const std::string root =
            step.name ? "<manifest name=\"" + std::string(step.name) + "\" " : "<manifest ";
        std::string text = Stamped(step.serial);
        text.replace(text.find("<manifest "), std::strlen("<manifest "), root);
        const Outcome outcome = CheckSigned(text, public_key);
        EXPECT_EQ(pv::GbkToUtf8(outcome.refusal), step.refusal);
        EXPECT_EQ(outcome.tasks, step.refusal.empty() ? 2u : 0u);
        if (!step.refusal.empty()) {
            EXPECT_EQ(pvtest::ReadFile(Memory()), before) << "a refusal writes nothing";
        }
    }
    const std::string memory = pvtest::ReadFile(Memory());
    EXPECT_NE(memory.find("\n5 Quenloft\nnamed Quenloft\nend "), std::string::npos) << memory;
    // Without a key the name is passed over, as the plain reading passes over the whole stamp.
    std::string game = Stamped(12);
    game.replace(game.find("<manifest "), std::strlen("<manifest "), "<manifest name=\"Game\" ");
    EXPECT_EQ(CheckSigned(game, "").tasks, 2u);
    EXPECT_EQ(pvtest::ReadFile(Memory()), memory);
}

TEST_F(StampedManifestTest, AnExpiredManifestIsRefusedAndOneThatExpiresLaterTaken) {
    const Outcome expired = CheckSigned(Stamped(3, Days(-1)), public_key);
    EXPECT_EQ(expired.tasks, 0u);
    EXPECT_EQ(expired.refusal.rfind("the manifest expired at " + Days(-1).substr(0, 10), 0), 0u)
        << pv::GbkToUtf8(expired.refusal);
    EXPECT_FALSE(std::filesystem::exists(Memory())) << "a refused manifest is not remembered";
    EXPECT_EQ(CheckSigned(Stamped(3, Days(1)), public_key).refusal, "");
    // An expiry that is not one fails as a broken signature would.
    for (const char* bad : {"tomorrow", "2026-02-30T00:00:00Z", "2026-12-25 04:00:00Z"}) {
        const Outcome outcome = CheckSigned(Stamped(4, bad), public_key);
        EXPECT_EQ(outcome.tasks, 0u) << bad;
        EXPECT_NE(outcome.refusal.find("expiry"), std::string::npos) << bad;
    }
}

TEST_F(StampedManifestTest, AMissingOrDamagedMemoryHasSeenNothing) {
    ASSERT_EQ(CheckSigned(Stamped(5), public_key).refusal, "");
    const std::string sound = pvtest::ReadFile(Memory());
    struct Case {
        const char* label;
        std::string memory; // empty: no file
    } cases[] = {
        {"no file", ""},
        {"a changed byte",
         [&] {
             std::string t = sound;
             t[t.find("5 Quenloft")] = '9';
             return t;
         }()},
        {"cut short", sound.substr(0, sound.size() - 5)},
        {"a folder in its place", "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(Memory());
        if (c.memory == "folder")
            std::filesystem::create_directories(Memory() / "inside");
        else if (!c.memory.empty())
            pvtest::PutFile(Memory(), c.memory);
        EXPECT_EQ(CheckSigned(Stamped(2), public_key).refusal, "");
    }
    // Each manifest name has a serial of its own.
    std::filesystem::remove_all(Memory());
    ASSERT_EQ(CheckSigned(Stamped(7), public_key).refusal, "");
    pvtest::PutFile(server_root / "update1916/xml/Cards.xml", Stamped(1));
    pvtest::PutFile(server_root / "update1916/xml/Cards.xml.sig", SignatureText(Stamped(1)));
    EXPECT_TRUE(CheckWithKey(BaseUrl() + "xml/Cards.xml", public_key).Ready());
    EXPECT_EQ(pv::GbkToUtf8(CheckSigned(Stamped(6), public_key).refusal),
              "an older manifest than one already seen: serial 6, already seen 7)");
}

TEST_F(StampedManifestTest, EitherOfTwoKeysMaySign) {
    const pv::Ed25519KeyPair next = pv::Ed25519Generate();
    const pv::Ed25519KeyPair stranger = pv::Ed25519Generate();
    const std::string both = public_key + ", " + pv::Base64Encode(next.public_raw);
    EXPECT_EQ(CheckSigned(Stamped(1), both, &key).refusal, "");
    EXPECT_EQ(CheckSigned(Stamped(2), both, &next).refusal, "");
    EXPECT_EQ(CheckSigned(Stamped(3), both, &stranger).refusal,
              "the signature does not match the manifest)");
    for (const std::string& keys : {public_key + ",", "," + public_key, both + "," + public_key}) {
        EXPECT_EQ(CheckSigned(Stamped(3), keys).refusal,
                  "ManifestKey is not the base64 text of one or two 32-byte keys)")
            << keys;
    }
}

// An expiry anywhere in the years its text can say is compared as the time it names: the first
// second of 1970 has passed, and every time after now is still to come however far off.
TEST_F(StampedManifestTest, AnExpiryIsHeldOverEveryYearItsTextCanSay) {
    struct Case {
        const char* expires;
        std::string refusal; // the log's reason, or empty when taken
    } cases[] = {
        {"1970-01-01T00:00:00Z", "the manifest expired at 1970-01-01T00:00:00Z (serial 1))"},
        {"2038-01-19T03:14:08Z", ""},
        {"2262-04-11T23:47:16Z", ""},
        {"2262-04-11T23:47:17Z", ""},
        {"2300-01-01T00:00:00Z", ""},
        {"9999-12-31T23:59:59Z", ""},
        {"10000-01-01T00:00:00Z",
         "the manifest's expiry is not a UTC time from 1970 to 9999: 10000-01-01T00:00:00Z)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expires);
        const Outcome outcome = CheckSigned(Stamped(1, c.expires), public_key);
        EXPECT_EQ(pv::GbkToUtf8(outcome.refusal), c.refusal);
        EXPECT_EQ(outcome.tasks, c.refusal.empty() ? 2u : 0u);
    }
}

// A serial holds every 64-bit value, and what is taken is remembered as it was: the largest
// one read back from the memory refuses any lower one.
TEST_F(StampedManifestTest, ASerialIsHeldOverItsWholeRange) {
    struct Step {
        const char* serial;
        std::string refusal; // the log's reason, or empty when taken
    } steps[] = {
        {"9999999999999999999", ""},
        {"10000000000000000000", ""},
        {"18446744073709551615", ""},
        {"18446744073709551616", "the manifest's serial is beyond the largest, "
                                 "18446744073709551615: 18446744073709551616)"},
        {"99999999999999999999999", "the manifest's serial is beyond the largest, "
                                    "18446744073709551615: 99999999999999999999999)"},
        {"18446744073709551614", "an older manifest than one already seen: serial "
                                 "18446744073709551614, already seen 18446744073709551615)"},
        {"018446744073709551615", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.serial);
        const std::string files = File("a.bin", "1", kDigestA) + File("b.bin", "2", kDigestB);
        const Outcome outcome =
            CheckSigned("<?xml version=\"1.0\"?>\n<manifest serial=\"" + std::string(step.serial) +
                            "\"><filelist>" + files + "</filelist></manifest>",
                        public_key);
        EXPECT_EQ(pv::GbkToUtf8(outcome.refusal), step.refusal);
        EXPECT_EQ(outcome.tasks, step.refusal.empty() ? 2u : 0u);
    }
    const std::string memory = pvtest::ReadFile(Memory());
    EXPECT_NE(memory.find("\n18446744073709551615 Quenloft\n"), std::string::npos) << memory;
}

} // namespace

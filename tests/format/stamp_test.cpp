/*
 * Reads the stamp (serial, name and expiry) from the attributes of a manifest's root element and
 * checks both the values and the reported faults. Each case gives only the opening tag, and Read
 * completes the document around it.
 */
#include "format/stamp.h"

#include "platform/services/xml.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

StampReading Read(const std::string& root) {
    const std::unique_ptr<pv::XmlDocument> document =
        pv::XmlDocument::Parse("<?xml version=\"1.0\"?>" + root + "<filelist/></manifest>");
    // A failed parse is recorded here, and the next line then avoids using the null document.
    EXPECT_TRUE(document) << root;
    return document ? ReadManifestStamp(*document) : StampReading{};
}

TEST(ManifestStamp, TheRootsAttributesReadAsTheStampOrSayWhyNot) {
    // Absent attributes are no fault: the serial is then 0 and the others have no value, whereas
    // an empty name is present and empty. The expiry is in seconds since 1970, and a date without
    // a time is refused. A serial beyond 64 bits has a fault of its own, apart from text that is
    // not a number.
    struct Case {
        const char* root;
        StampFault fault;
        std::uint64_t serial;
        std::optional<std::string> name;
        std::optional<std::int64_t> expires;
    } cases[] = {
        {"<manifest>", StampFault::None, 0, std::nullopt, std::nullopt},
        {"<manifest name=\"Quenloft\" serial=\"6\" expires=\"2026-12-25T04:00:00Z\">",
         StampFault::None, 6, "Quenloft", 1798171200},
        {"<manifest serial=\"18446744073709551615\">", StampFault::None, UINT64_MAX, std::nullopt,
         std::nullopt},
        {"<manifest serial=\"18446744073709551616\">", StampFault::SerialTooLarge, 0, std::nullopt,
         std::nullopt},
        {"<manifest serial=\"6 \">", StampFault::Unreadable, 0, std::nullopt, std::nullopt},
        {"<manifest serial=\"\">", StampFault::Unreadable, 0, std::nullopt, std::nullopt},
        {"<manifest expires=\"2026-12-25\">", StampFault::Unreadable, 0, std::nullopt,
         std::nullopt},
        {"<manifest name=\"\">", StampFault::None, 0, "", std::nullopt},
    };
    for (const Case& c : cases) {
        const StampReading reading = Read(c.root);
        EXPECT_EQ(reading.fault, c.fault) << c.root;
        EXPECT_EQ(reading.why.empty(), c.fault == StampFault::None) << c.root;
        // With a fault, the stamp's fields are not part of what is promised, so they are not
        // compared.
        if (c.fault != StampFault::None)
            continue;
        EXPECT_EQ(reading.stamp.serial, c.serial) << c.root;
        EXPECT_EQ(reading.stamp.name, c.name) << c.root;
        EXPECT_EQ(reading.stamp.expires, c.expires) << c.root;
    }
}

TEST(ManifestStamp, ADocumentWithoutAManifestRootHasNoStamp) {
    // This serial is no number, yet it causes no fault, because the attributes count only on a
    // manifest root.
    const auto document = pv::XmlDocument::Parse("<other serial=\"x\"/>");
    ASSERT_TRUE(document);
    const StampReading reading = ReadManifestStamp(*document);
    EXPECT_EQ(reading.fault, StampFault::None);
    EXPECT_EQ(reading.stamp.serial, 0u);
    EXPECT_FALSE(reading.stamp.name);
}

} // namespace

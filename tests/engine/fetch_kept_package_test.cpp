// What names a kept version of a package, and what a later run reads back of it.
#include "tests/support/test_support.h"
#include "updater/engine/fetch/kept_package.h"

#include <gtest/gtest.h>

namespace {

TEST(KeptPackage, OnlyANameThatCanBeSentBackInIfRangeNamesTheVersion) {
    const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
    struct Case {
        std::string etag;
        std::string last_modified;
        std::string identity;
    } cases[] = {
        {"\"abc-1\"", date, "\"abc-1\""},
        {"W/\"abc\"", date, date}, // weak: HTTP forbids it in If-Range
        {"abc", date, date},       // not in quotes
        {"\"a b\"", "", ""},       // a blank inside
        {"\"" + std::string(KeptPackage::kLongestIdentity - 2, 'x') + "\"", "",
         "\"" + std::string(KeptPackage::kLongestIdentity - 2, 'x') + "\""},
        {"\"" + std::string(KeptPackage::kLongestIdentity - 1, 'x') + "\"", "", ""},
        {"", " " + date, ""},    // a blank in front
        {"", "a\"b", ""},        // a quote
        {"", "line\nbreak", ""}, // a control character
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.etag + " | " + c.last_modified);
        EXPECT_EQ(KeptPackage::IdentityOf(c.etag, c.last_modified), c.identity);
        if (!c.identity.empty()) {
            EXPECT_TRUE(KeptPackage::IsIdentity(c.identity));
        }
    }
}

TEST(KeptPackage, WhatIsKeptReadsBackUntilItIsRemoved) {
    pvtest::TempDir dir;
    const std::string temporary = (dir / "a.bin.dtm").string();
    {
        KeptPackage kept(temporary);
        EXPECT_EQ(kept.Read().size, 0u);
        kept.Begin("\"v1\"", 100);
        EXPECT_TRUE(kept.Keeping());
        kept.Append("0123456789", 10);
        kept.Close();
    }
    KeptPackage later(temporary);
    const KeptPackage::Kept read = later.Read();
    EXPECT_EQ(read.identity, "\"v1\"");
    EXPECT_EQ(read.length, 100u);
    EXPECT_EQ(read.size, 10u);
    std::string bytes;
    EXPECT_TRUE(later.ReadBytes(4, [&](const char* b, std::size_t n) { bytes.append(b, n); }));
    EXPECT_EQ(bytes, "0123");
    EXPECT_FALSE(later.ReadBytes(11, [](const char*, std::size_t) {}));
    later.Remove();
    EXPECT_EQ(later.Read().size, 0u);
    EXPECT_FALSE(std::filesystem::exists(temporary + ".part"));
    EXPECT_FALSE(std::filesystem::exists(temporary + ".part.id"));
}

} // namespace

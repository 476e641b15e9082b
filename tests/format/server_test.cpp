/*
 * Pins down the names and addresses of the update tree as literal strings. The first test checks
 * the functions that build them, and the others check the functions that read a name back: a
 * manifest's name from its address, a file from its package, a serial from a kept manifest. The
 * readers are given near misses too, since they must refuse a name that merely looks similar.
 */
#include "format/server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The tree as it has always been laid out: a change here is a change of every server.
TEST(ServerLayout, EveryAddressAndNameIsTheTreesOwn) {
    // Two different digests, so that a patch path with its arguments swapped would not pass.
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    const std::string old = "fedcba9876543210fedcba9876543210";
    struct Case {
        const char* what;
        std::string got;
        std::string expected;
    } cases[] = {
        {"a manifest's file", ManifestFileName("Quenloft"), "Quenloft.xml"},
        {"a manifest's address", ManifestPath("Quenloft"), "xml/Quenloft.xml"},
        {"a signature's address", SignatureAddress("http://site/update1916/xml/Q.xml"),
         "http://site/update1916/xml/Q.xml.sig"},
        {"a signature's file", SignatureFileName("Quenloft"), "Quenloft.xml.sig"},
        {"a package's file", PackageFileName("data/cards.pak"), "data/cards.pak.tl"},
        {"a package's address", PackagePath("data/cards.pak"), "7Zip/data/cards.pak.tl"},
        {"a package's request", PackageRequestPath("data/a%20b.pak"), "7Zip//data/a%20b.pak.tl"},
        {"a package by content", ContentPath(md5), "content/" + md5 + ".tl"},
        {"a package's file by content", ContentFileName(md5), md5 + ".tl"},
        {"a patch", PatchPath(md5, old), "patch/" + md5 + "/" + old + ".tl"},
        {"a patch while it is written", PatchWorkPath(md5, old),
         "patch/." + md5 + "-" + old + ".tl"},
        {"a kept version", HistoryPath("data/cards.pak", md5), "history/data/cards.pak/" + md5},
        {"a kept manifest", KeptManifestFileName("Quenloft", 41), "Quenloft.41.xml"},
        {"the kept manifests' folder", kKeptManifestsFolder, ".manifests"},
        {"the package record", kPublishRecordName, ".publish.record"},
        {"the tree's lock", kPublishLockName, ".publish.lock"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(ServerLayout, AManifestsNameIsTheLastPartOfItsAddressWithoutXml) {
    // One .xml is removed from the last component, and only if something remains: Q.xml.xml gives
    // Q.xml, while a bare .xml is kept whole. An address that ends in a slash gives an empty name.
    struct Case {
        const char* address;
        const char* name;
    } cases[] = {
        {"http://site/update1916/xml/Quenloft.xml", "Quenloft"},
        {"xml/Quenloft.xml", "Quenloft"},
        {"Quenloft.xml", "Quenloft"},
        {"http://site/update1916/xml/Quenloft", "Quenloft"},
        {"http://site/update1916/xml/.xml", ".xml"},
        {"http://site/update1916/xml/", ""},
        {"http://site/update1916/xml/Q.xml.xml", "Q.xml"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManifestNameOfAddress(c.address), c.name) << c.address;
}

TEST(ServerLayout, APackagesNameGivesItsFileBack) {
    // A view and not a copy, so the package name is held in a variable of its own while the result
    // is compared.
    std::string_view file;
    const std::string package = PackageFileName("data/cards.pak");
    ASSERT_TRUE(PackageFileOf(package, file));
    EXPECT_EQ(file, "data/cards.pak");
    // The suffix alone is accepted and gives an empty file name, so success does not promise a
    // name that can be used.
    ASSERT_TRUE(PackageFileOf(".tl", file));
    EXPECT_EQ(file, "");
    // The suffix must stand at the very end and in lower case.
    for (const char* other : {"cards.pak", "cards.tl.part-12", "cards.TL", ""})
        EXPECT_FALSE(PackageFileOf(other, file)) << other;
}

TEST(ServerLayout, AKeptManifestsNameGivesItsSerialBackForItsOwnNameOnly) {
    // The name must match in full, and what stands between it and .xml must be a decimal number.
    // Quenloft.41.xml is therefore not a file of Quen, nor of Quenloft.41, which would leave no
    // number. 18446744073709551615 is the largest serial of 64 bits; the next number is refused
    // instead of wrapping to 0.
    struct Case {
        const char* file;
        const char* name;
        bool read;
        std::uint64_t serial;
    } cases[] = {
        {"Quenloft.41.xml", "Quenloft", true, 41},
        {"Quenloft.0.xml", "Quenloft", true, 0},
        {"Quenloft.18446744073709551615.xml", "Quenloft", true, UINT64_MAX},
        {"Q.v2.41.xml", "Q.v2", true, 41},
        {"Quenloft.18446744073709551616.xml", "Quenloft", false, 0},
        {"Quenloft.41.xml", "Quen", false, 0},
        {"Quenloft.41.xml", "Quenloft.41", false, 0},
        {"Quenloft..xml", "Quenloft", false, 0},
        {"Quenloft.xml", "Quenloft", false, 0},
        {"Quenloft.4a.xml", "Quenloft", false, 0},
        {"Quenloft.41.xml.part-7", "Quenloft", false, 0},
        {"Quenloft41.xml", "Quenloft", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects 7, so this value shows whether a refused name left the output alone.
        std::uint64_t serial = 7;
        EXPECT_EQ(ReadKeptManifestFileName(c.file, c.name, serial), c.read) << c.file;
        if (c.read)
            EXPECT_EQ(serial, c.serial) << c.file;
        else
            EXPECT_EQ(serial, 7u) << c.file;
    }
    std::uint64_t serial = 0;
    // The writer and the reader of the name must agree, whatever the literals above say.
    EXPECT_TRUE(ReadKeptManifestFileName(KeptManifestFileName("Q", 12), "Q", serial));
    EXPECT_EQ(serial, 12u);
}

} // namespace

// A manifest's bytes read into entries, with no server and no disk: the entries up to the first
// that cannot be read, their patches and address by content, the stamp, and the limits.
#include "updater/engine/check/read_manifest.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The attributes go in as they are, so a caller can leave one out or misspell a value; nothing is
// escaped.
std::string Entry(const std::string& attributes) {
    return "<file " + attributes + "/>";
}
// Only the opening tag can be replaced. The closing tag is fixed, so another root has to be a
// manifest element too, with whatever attributes a test needs.
std::string Manifest(const std::string& files, const std::string& root = "<manifest>") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + root + "<filelist>" + files +
           "</filelist></manifest>";
}
// A complete entry that reads without error, used as the good neighbour of a bad one and as a base
// to append further attributes to.
const std::string kA = "filename=\"a.bin\" filesize=\"1\" fileversion=\"1\" md5=\"aa\"";

// Reading stops at the first bad entry but keeps those before it: of good, bad, good only the
// first is returned. Blanks around a size are accepted (" 7 "), while 4294967296, one more than 32
// bits hold, is not.
TEST(ReadManifest, BytesBecomeEntriesUpToTheFirstThatCannotBeRead) {
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<std::string> names; // the entries read
        std::string unreadable;         // the unreadable entry's filename ("-" for none)
        std::string why;
    } cases[] = {
        {"none", Manifest(""), {}, "-", ""},
        {"two",
         Manifest(Entry(kA) + Entry("filename=\"b\" filesize=\" 7 \" fileversion=\"\" "
                                    "md5=\"bb\"")),
         {"a.bin", "b"},
         "-",
         ""},
        {"a missing digest keeps the name it read",
         Manifest(Entry(kA) + Entry("filename=\"c\" filesize=\"1\" fileversion=\"\"") + Entry(kA)),
         {"a.bin"},
         "c",
         "a file entry has no md5"},
        {"a missing name keeps the name before it",
         Manifest(Entry(kA) + Entry("filesize=\"1\" fileversion=\"\" md5=\"x\"")),
         {"a.bin"},
         "a.bin",
         "a file entry has no filename"},
        {"a size that is no number",
         Manifest(Entry("filename=\"d\" filesize=\"1e3\" fileversion=\"\" md5=\"x\"")),
         {},
         "d",
         "not a size: filesize"},
        {"a size beyond 32 bits",
         Manifest(Entry("filename=\"d\" filesize=\"4294967296\" fileversion=\"\" md5=\"x\"")),
         {},
         "d",
         "size too large: filesize"},
        {"file elements outside a filelist are not entries",
         "<manifest><other>" + Entry(kA) + "</other></manifest>",
         {},
         "-",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ManifestContents contents = ReadManifest(c.bytes);
        std::vector<std::string> names;
        for (const ManifestEntry& entry : contents.entries)
            names.push_back(entry.filename);
        EXPECT_EQ(names, c.names);
        // The "-" keeps a manifest without an unreadable entry apart from one whose unreadable
        // entry has an empty filename.
        EXPECT_EQ(contents.unreadable ? contents.unreadable->filename : "-", c.unreadable);
        EXPECT_EQ(contents.unreadable_why, c.why);
    }
    // A bad entry is reported in the result, but bytes that are no manifest at all throw. The html
    // element here is never even closed.
    EXPECT_THROW(ReadManifest("<html><body>busy</body>"), std::runtime_error);
}

// In the last case nine items are listed and only the last is kept. The others lack a size or a
// digest, have the size 0, one beyond 32 bits or one with a letter after it, or a digest of 31
// digits or in capitals.
TEST(ReadManifest, AnEntrysPatchesAreTheItemsOfItsPatchesAttributeThatRead) {
    const std::string a(32, 'a'), b(32, 'b');
    struct Case {
        const char* label;
        std::string patches; // the attribute's value
        std::vector<ManifestPatch> read;
    } cases[] = {
        {"two, between blanks of any kind",
         " " + a + ":12\t" + b + ":4294967295 ",
         {{a, 12}, {b, 4294967295u}}},
        {"none", "", {}},
        {"items that do not read are left out",
         a + " " + a + ":" + " " + a + ":0 " + a + ":4294967296 " + a + ":1x " + a.substr(1) +
             ":5 " + std::string(32, 'A') + ":5 :5 " + b + ":6",
         {{b, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ManifestContents contents =
            ReadManifest(Manifest(Entry(kA + " patches=\"" + c.patches + "\"")));
        ASSERT_EQ(contents.entries.size(), 1u);
        EXPECT_EQ(contents.entries[0].patches, c.read);
        // Patches that do not read cost the entry nothing else: it is still returned, with its
        // digest untouched.
        EXPECT_EQ(contents.entries[0].md5, "aa");
    }
}

// The address has to be exactly "content/", the entry's own md5 and ".tl". Capitals are refused
// even where both digests agree.
TEST(ReadManifest, AnAddressByContentIsTakenOnlyAsTheEntrysDigestNamesIt) {
    const std::string md5(32, 'a');
    // Ends inside the open quote of md5, so each case adds its digest and closes the quote itself.
    const std::string entry = "filename=\"a.bin\" filesize=\"1\" fileversion=\"1\" md5=\"";
    struct Case {
        const char* label;
        std::string attributes;
        bool taken;
    } cases[] = {
        {"its own", entry + md5 + "\" package=\"content/" + md5 + ".tl\"", true},
        {"none", entry + md5 + "\"", false},
        {"another digest's", entry + md5 + "\" package=\"content/" + std::string(32, 'b') + ".tl\"",
         false},
        {"anywhere else", entry + md5 + "\" package=\"content/../../x/" + md5 + ".tl\"", false},
        {"of a digest in capitals",
         entry + std::string(32, 'A') + "\" package=\"content/" + std::string(32, 'A') + ".tl\"",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ManifestContents contents = ReadManifest(Manifest(Entry(c.attributes)));
        // An address that is not taken does not make the entry unreadable; it only leaves the flag
        // false.
        ASSERT_EQ(contents.entries.size(), 1u);
        EXPECT_EQ(contents.entries[0].content_addressed, c.taken);
    }
}

TEST(ReadManifest, TheStampIsReadOrSaysWhyNot) {
    const ManifestContents stamped =
        ReadManifest(Manifest("", "<manifest serial=\"6\" expires=\"2026-12-25T04:00:00Z\">"));
    EXPECT_EQ(stamped.stamp.serial, 6u);
    // The expiry is read as UTC and held in seconds since the Unix epoch; the 04:00 in it accounts
    // for 14400 of them.
    EXPECT_EQ(stamped.stamp.expires, 1798171200);
    EXPECT_EQ(stamped.stamp_error, "");
    // A serial that is no number does not throw. The manifest is still returned, and the reason is
    // left in stamp_error for the caller to look at.
    EXPECT_NE(ReadManifest(Manifest("", "<manifest serial=\"six\">")).stamp_error, "");
}

TEST(ReadManifest, AManifestOfMoreEntriesOrNodesThanAllowedIsRefused) {
    // entries entries, each with extra attributes beyond the publisher's, then after more
    // (comments, say) in the file list.
    auto manifest = [](std::size_t entries, int extra, const std::string& after = "") {
        std::string xml = "<manifest><filelist>";
        // Reserves roughly the final size at once, as the text grows to a hundred thousand entries
        // and would otherwise be copied again and again.
        xml.reserve(entries * (100 + extra * 8));
        for (std::size_t i = 0; i < entries; ++i) {
            xml += "<file filename=\"f" + std::to_string(i) +
                   "\" filesize=\"1\" fileversion=\"1\" md5=\"" + std::string(32, 'a') + "\"";
            for (int a = 0; a < extra; ++a)
                xml += " x" + std::to_string(a) + "=\"\"";
            xml += "/>\n";
        }
        return xml + after + "</filelist></manifest>";
    };
    std::string comments;
    // Eight comments for each entry allowed, 800000 in all, set beside just two entries: only a
    // limit on nodes can refuse that manifest.
    for (std::size_t i = 0; i < kManifestMaxEntries * 8; ++i)
        comments += "<!---->";
    struct Case {
        const char* label;
        std::string bytes;
        std::string why; // empty: read
    } cases[] = {
        {"as many entries as a manifest may list, with every attribute the publisher writes",
         manifest(kManifestMaxEntries, 2), ""},
        {"one entry more", manifest(kManifestMaxEntries + 1, 0), "more than 100000 entries"},
        {"entries of more attributes than the publisher writes", manifest(kManifestMaxEntries, 3),
         "nodes"},
        {"a few entries and many comments", manifest(2, 0, comments), "nodes"},
    };
    // The third case stays within the limit on entries, so its refusal has to come from the nodes.
    // The first shows that a full manifest still fits under both limits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            const ManifestContents contents = ReadManifest(c.bytes);
            // Reached only when the manifest was read, so a case that should have been refused
            // fails here.
            EXPECT_EQ(c.why, "");
            // Holds for the one case meant to be read; another such case with fewer entries would
            // need its own count.
            EXPECT_EQ(contents.entries.size(), kManifestMaxEntries);
        } catch (const std::runtime_error& e) {
            // Needed beside the search below, because an empty text is found in every message and
            // an unexpected refusal would pass.
            EXPECT_NE(c.why, "");
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

} // namespace

// Built for Windows too (windows/tests/), where MSXML reads the same documents.
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/services/xml.h"
#include "tests/support/http_test_server.h"
#include "tests/support/u8.h"

#include <gtest/gtest.h>

namespace {

// Collects the filename attribute of the selected file elements, in the order SelectNodes returns
// them, so a test can compare a whole selection with one list. An element without the attribute
// fails the test here but still adds an empty string, which keeps the remaining names at their own
// positions.
std::vector<std::string> Names(const pv::XmlDocument& doc) {
    std::vector<std::string> names;
    for (const pv::XmlNode& node : doc.SelectNodes("/manifest/filelist/file")) {
        // Declared inside the loop because GetAttribute leaves its output alone when the attribute
        // is missing; a string shared between rounds would repeat the previous name.
        std::string name;
        EXPECT_TRUE(node.IsElement());
        EXPECT_TRUE(node.GetAttribute("filename", name));
        names.push_back(name);
    }
    return names;
}

// The path matches direct children with names in no namespace: the file directly under manifest,
// the one inside other and the x:file must all stay out, while the second filelist still adds "c"
// after "a" and "b".
TEST(XmlDocument, SelectsFileElementsOfEveryFilelistInDocumentOrder) {
    auto doc = pv::XmlDocument::Parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a comment -->
<manifest>
  <file filename="not under a filelist"/>
  <filelist>
    <file filename="a" filesize="1"/>
    <other><file filename="nested too deep"/></other>
    <x:file xmlns:x="urn:x" filename="namespaced"/>
    <file filename="b"/>
  </filelist>
  <filelist><file filename="c"/></filelist>
</manifest>)");
    ASSERT_TRUE(doc);
    EXPECT_EQ(Names(*doc), (std::vector<std::string>{"a", "b", "c"}));

    auto nodes = doc->SelectNodes("/manifest/filelist/file");
    // Given a value beforehand so that an untouched output can be told from one set to empty: "b"
    // has no filesize, so "kept" must survive, and "a" then overwrites it with "1".
    std::string value = "kept";
    EXPECT_FALSE(nodes[1].GetAttribute("filesize", value));
    EXPECT_EQ(value, "kept");
    EXPECT_TRUE(nodes[0].GetAttribute("filesize", value));
    EXPECT_EQ(value, "1");
}

// Near misses that are well-formed: a root whose name only begins with manifest, a manifest
// without a filelist and a filelist without files. An empty selection is a normal result, not a
// failed parse.
TEST(XmlDocument, OtherRootsSelectNothing) {
    for (const char* text : {"<manifests><filelist><file filename='a'/></filelist></manifests>",
                             "<manifest/>", "<manifest><filelist/></manifest>"}) {
        auto doc = pv::XmlDocument::Parse(text);
        ASSERT_TRUE(doc) << text;
        EXPECT_TRUE(doc->SelectNodes("/manifest/filelist/file").empty()) << text;
    }
}

// Malformed input gives an empty result, not an exception. The last text declares UTF-8, but its
// attribute starts with B2, a byte that can only continue a UTF-8 character, so bad encoding
// counts as malformed too.
TEST(XmlDocument, TextThatIsNotWellFormedIsNoDocument) {
    for (const char* text : {"", "not xml at all", "<manifest><filelist></manifest>",
                             "<html><body>404 Not Found</body>", "<manifest a='1' a='2'/>",
                             "<?xml version='1.0' encoding='UTF-8'?><manifest name='\xB2\xBB'/>"}) {
        EXPECT_FALSE(pv::XmlDocument::Parse(text)) << text;
    }
}

TEST(XmlDocument, HonoursTheDeclaredEncoding) {
    const std::string name = pvtest::U8(u8"游戏/大厅.exe");
    const std::string gbk = "游戏/大厅.exe"; // narrow literals are code page 936
    const std::string rare = "堃";           // in GBK, not in GB2312
    // The expected value is in code page 936 whatever encoding the bytes arrive in, since
    // GetAttribute converts to it.
    struct Case {
        const char* label;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest><filelist><file "
         "filename=\"" +
             name + "\"/></filelist></manifest>",
         gbk},
        {"UTF-8 without a declaration",
         "<manifest><filelist><file filename=\"" + name + "\"/></filelist></manifest>", gbk},
        {"GBK",
         "<?xml version=\"1.0\" encoding=\"GBK\"?><manifest><filelist><file filename=\"" + gbk +
             "\"/></filelist></manifest>",
         gbk},
        {"GB2312 holding a GBK character",
         "<?xml version=\"1.0\" encoding=\"gb2312\"?><manifest><filelist><file filename=\"" + rare +
             "\"/></filelist></manifest>",
         rare},
    };
    for (const Case& c : cases) {
        auto doc = pv::XmlDocument::Parse(c.bytes);
        ASSERT_TRUE(doc) << c.label;
        EXPECT_EQ(Names(*doc), std::vector<std::string>{c.expected}) << c.label;
    }
}

TEST(XmlDocument, ReadsUtf16WithItsByteOrderMark) {
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><manifest><filelist>"
                          u"<file filename=\"中文.dll\"/></filelist></manifest>";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char16_t ch : text) {
        // Both byte orders come from the same code units: 中 is U+4E2D, so it adds 2D 4E to the
        // little-endian text and 4E 2D to the big-endian one. The declaration says only UTF-16,
        // which leaves the order to the mark in front.
        le += static_cast<char>(ch & 0xFF);
        le += static_cast<char>(ch >> 8);
        be += static_cast<char>(ch >> 8);
        be += static_cast<char>(ch & 0xFF);
    }
    for (const std::string& bytes : {le, be}) {
        auto doc = pv::XmlDocument::Parse(bytes);
        ASSERT_TRUE(doc);
        EXPECT_EQ(Names(*doc), std::vector<std::string>{"中文.dll"});
    }
}

TEST(XmlDocument, AttributeOutsideCodePage936IsATextError) {
    auto doc = pv::XmlDocument::Parse(pvtest::U8(
        u8"<manifest><filelist><file filename=\"smile \U0001F600\"/></filelist></manifest>"));
    // The character is valid UTF-8, so parsing succeeds; the error comes only when GetAttribute
    // converts the value.
    ASSERT_TRUE(doc);
    auto nodes = doc->SelectNodes("/manifest/filelist/file");
    ASSERT_EQ(nodes.size(), 1u);
    std::string value;
    EXPECT_THROW(nodes[0].GetAttribute("filename", value), pv::TextError);
}

TEST(XmlDocument, NeverReadsExternalEntitiesOrTheNetwork) {
    // Files a document might name outside itself, local and on a server of the tests.
    pvtest::HttpTestServer site;
    // Both files really exist on the server, so a parser that asked for them would be answered and
    // leave a request behind.
    site.Put("secret.txt", "SECRET");
    site.Put("evil.dtd", "<!ENTITY remote 'FROM THE SERVER'>");
    std::string text = "<?xml version='1.0'?>\n"
                       "<!DOCTYPE manifest SYSTEM '" +
                       site.Url("/evil.dtd") +
                       "' [\n"
                       "  <!ENTITY local SYSTEM '" +
                       site.FileUrl("secret.txt") +
                       "'>\n"
                       "  <!ENTITY net SYSTEM '" +
                       site.Url("/secret.txt") +
                       "'>\n"
                       "]>\n"
                       "<manifest><filelist>\n"
                       "  <file filename='a'>&local;&net;</file>\n"
                       "  <file filename='b'/>\n"
                       "</filelist></manifest>";
    EXPECT_FALSE(pv::XmlDocument::Parse(text));
    // Checked apart from the refusal, because a parser could fetch the files first and reject the
    // document afterwards.
    EXPECT_TRUE(site.Requests().empty());
}

TEST(XmlDocument, DocumentsThatDeclareEntitiesAreRefusedUnexpanded) {
    // Entities declared in the document itself that grow far past its size: nested ones (a
    // billion "lol"s from 1 KiB) and one large one named many times (2 GB from 2 MB). A
    // manifest needs no declarations at all, so any document type is refused, before anything
    // is expanded.
    std::string nested = "<!ENTITY l0 'lol'>";
    // Each level names the one below ten times: l1 stands for 10 copies of "lol", l2 for 100, and
    // l9 for 10^9.
    for (int i = 1; i <= 9; ++i) {
        nested += "<!ENTITY l" + std::to_string(i) + " '";
        for (int j = 0; j < 10; ++j)
            nested += "&l" + std::to_string(i - 1) + ";";
        nested += "'>";
    }
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += "&big;";
    struct Case {
        const char* label;
        std::string declarations, attribute, content;
    };
    // References are tried in attribute values and in element content, which a parser may expand
    // at different moments. The last case has no entities at all, so only the document type itself
    // can be the reason for its refusal.
    const Case cases[] = {
        {"nested, in an attribute", nested, "&l9;", ""},
        {"nested, in the content", nested, "a", "&l9;"},
        {"one large entity many times", "<!ENTITY big '" + std::string(100000, 'x') + "'>", many,
         ""},
        {"a document type that declares nothing", "", "a", ""},
    };
    for (const Case& c : cases) {
        const std::string text = "<?xml version='1.0'?>\n<!DOCTYPE manifest [" + c.declarations +
                                 "]>\n<manifest><filelist><file filename=\"" + c.attribute + "\">" +
                                 c.content + "</file></filelist></manifest>";
        EXPECT_FALSE(pv::XmlDocument::Parse(text)) << c.label;
    }
    // The same document without its type is a manifest.
    EXPECT_EQ(Names(*pv::XmlDocument::Parse(
                  "<manifest><filelist><file filename='a'/></filelist></manifest>")),
              std::vector<std::string>{"a"});
}

TEST(XmlDocument, ADocumentOfMoreNodesThanAllowedIsNotRead) {
    struct Case {
        const char* label;
        std::string text;
        std::size_t nodes;
    };
    // The first text counts as m, its attributes a and b, the comment, the instruction, the text,
    // e and the character data: 8. The second has m and two e elements, 3, as its line breaks and
    // indents are left out.
    const Case cases[] = {
        {"elements, attributes, comments, instructions, texts and character data",
         "<m a='1' b='2'><!--c--><?p x?>text<e/><![CDATA[d]]></m>", 8},
        {"blanks between elements are no nodes", "<m>\n  <e/>\n  <e/>\n</m>", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The limit is inclusive: a document with exactly that many nodes is read, and one node
        // over throws.
        EXPECT_TRUE(pv::XmlDocument::Parse(c.text, c.nodes));
        EXPECT_THROW(pv::XmlDocument::Parse(c.text, c.nodes - 1), pv::XmlTooLarge);
    }
    // Not well-formed is not too large.
    EXPECT_FALSE(pv::XmlDocument::Parse("<m><e/>", 1000));
}

// The expression is valid XPath but yields a number, not nodes. It throws, so a wrong expression
// can't pass for a path that matched nothing.
TEST(XmlDocument, ExpressionThatIsNotALocationPathThrows) {
    auto doc = pv::XmlDocument::Parse("<manifest/>");
    ASSERT_TRUE(doc);
    EXPECT_THROW(doc->SelectNodes("count(/manifest)"), std::invalid_argument);
}

} // namespace

/*
 * Checks that texts::Fill puts values into the {} placeholders of code page 936 strings, and that
 * texts.json agrees with the constants compiled into the program. The JSON is read by a Python
 * script run as a child process, which prints one line for each member. The fixture parses those
 * lines anew for each test into two lists, one for each section. The tests compare the lists with
 * texts::AllTexts() and the product constants, converting the texts to UTF-8 first.
 */
#include "platform/base/text.h"
#include "product/product.h"
#include "product/texts.h"
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pvtest::BinPath;
using pvtest::ReadFile;

// Values are used from left to right; surplus placeholders stay and surplus values are dropped. In
// "{{}}" the first brace is not followed by '}', so it is copied, the inner pair becomes x and the
// last brace is copied, giving "{x}". In "\x81{}{}" the first '{' belongs to the character begun
// by 0x81, so the '}' after it is plain text and only the second pair is filled.
TEST(Fill, PutsTheValuesInOrderAndLeavesTheRestAsItStands) {
    struct Case {
        std::string form;
        std::vector<std::string_view> values;
        std::string filled;
    } cases[] = {
        {"a{}b{}c", {"1", "2"}, "a1b2c"},
        {"{}{}", {"x", "y"}, "xy"},
        {"{} and {}", {"only"}, "only and {}"},
        {"{}", {}, "{}"},
        {"no placeholder", {"unused"}, "no placeholder"},
        {"", {"unused"}, ""},
        // A value is put in as it is, braces and all: it is not a form.
        {"{}{}", {"{}", "b"}, "{}b"},
        {"{{}}", {"x"}, "{x}"},
        {"{ }", {"x"}, "{ }"},
        {"}{", {"x"}, "}{"},
        {"{", {"x"}, "{"},
        // Two-byte characters whose second byte is '{' (0x81 0x7B) or '}' (0x81 0x7D).
        {"\x81{}{}", {"x"}, "\x81{}x"},
        {"{\x81}}", {"x"}, "{\x81}}"},
        {"\x81{\x81}", {"x"}, "\x81{\x81}"},
        // A lead byte with nothing after it is copied, and ends nothing.
        {"a{}\x81", {"x"}, "ax\x81"},
        {"更新ID为：{} ", {"6000"}, "更新ID为：6000 "},
        {"有 {} 个文件未能安装：校验失败 {} 个，无法移入安装目录 {} 个",
         {"3", "1", "2"},
         "有 3 个文件未能安装：校验失败 1 个，无法移入安装目录 2 个"},
    };
    for (const Case& c : cases) {
        std::string filled;
        // Each number of values has its own braced call, so a case with four values needs another
        // branch here; until then it ends the test through FAIL.
        switch (c.values.size()) {
        case 0:
            filled = texts::Fill(c.form, {});
            break;
        case 1:
            filled = texts::Fill(c.form, {c.values[0]});
            break;
        case 2:
            filled = texts::Fill(c.form, {c.values[0], c.values[1]});
            break;
        case 3:
            filled = texts::Fill(c.form, {c.values[0], c.values[1], c.values[2]});
            break;
        default:
            FAIL() << "no more than three values";
        }
        EXPECT_EQ(filled, c.filled) << c.form;
    }
}

// The brace cases above mean something only if those bytes are one character of the code page.
TEST(Fill, TheHandMadeBytesAreOneCharacterEach) {
    for (std::string_view bytes : {"\x81{", "\x81}"}) {
        const std::string utf8 = pv::GbkToUtf8(bytes);
        // One character from this part of the code page takes three bytes in UTF-8. Had the second
        // byte been read on its own, a brace would appear in the converted text, which the next
        // check rules out.
        EXPECT_EQ(utf8.size(), 3u) << bytes;
        EXPECT_EQ(utf8.find_first_of("{}"), std::string::npos) << bytes;
    }
}

TEST(AllTexts, NamesAreUniqueAndNoneIsEmpty) {
    const std::vector<texts::NamedText> all = texts::AllTexts();
    ASSERT_GT(all.size(), 32u);
    std::set<std::string> seen;
    for (const texts::NamedText& text : all) {
        // The null checks are assertions that end the test, because building a string_view or a
        // string from a null pointer is undefined.
        ASSERT_NE(text.name, nullptr);
        ASSERT_NE(text.value, nullptr) << text.name;
        EXPECT_NE(std::string_view(text.name), "");
        // insert reports false in second when the name is already in the set, which is how a
        // repeated name is caught.
        EXPECT_TRUE(seen.insert(text.name).second) << text.name << " twice";
    }
    EXPECT_EQ(seen.count("kWindowTitle"), 1u);
    EXPECT_EQ(seen.count("kShellFailures31"), 1u);
}

// One member of a section of texts.json, as Python's json module reads it: the reader the
// Windows tests use.
struct Member {
    std::string name;
    std::string kind;  // "string" or "number"
    std::string value; // a string's UTF-8 bytes, a number's decimal spelling
};

// Prints each member of each section as "SECTION NAME KIND HEX": the hex of a string's UTF-8,
// or a number's digits. Sections are objects; members keep the file's order, twice-named ones
// included, and a value of any other kind fails the script.
constexpr char kReadWithPython[] = R"(
import json, sys
def pairs(members):
    return members
with open(sys.argv[1], encoding="utf-8") as f:
    doc = json.load(f, object_pairs_hook=pairs)
for section, members in doc:
    for name, value in members:
        if isinstance(value, str):
            print(section, name, "string", value.encode("utf-8").hex() or "-")
        elif isinstance(value, int) and not isinstance(value, bool):
            print(section, name, "number", value)
        else:
            sys.exit(f"{section}.{name}: neither a string nor a whole number")
)";

// Turns each pair of hex digits into one byte: "e69bb4" gives E6 9B B4, the UTF-8 form of 更. Empty
// input gives an empty string.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Reads texts.json before each test. A failed assertion in SetUp keeps the test body from running,
// so the tests can rely on both lists having been read completely.
class TextsJson : public ::testing::Test {
protected:
    void SetUp() override {
        const pvtest::ProgramResult read = pvtest::RunProgram(
            {"/usr/bin/env", "python3", "-c", kReadWithPython, BinPath("texts.json").string()});
        ASSERT_EQ(read.exit_code, 0) << read.err;
        std::istringstream lines(read.out);
        // The fields are split at white space, which works because texts travel as hex and so
        // contain no spaces. An empty text is printed as "-", since an empty field would make the
        // next line's section be read as this value.
        for (std::string section, name, kind, value; lines >> section >> name >> kind >> value;) {
            ASSERT_TRUE(section == "texts" || section == "product") << section;
            Member member{name, kind,
                          kind == "string" ? FromHex(value == "-" ? "" : value) : value};
            (section == "texts" ? texts_ : product_).push_back(member);
        }
    }

    // Gives the first member of that name, or null if there is none. The pointer leads into the
    // vector and holds only while the vector is unchanged.
    const Member* Find(const std::vector<Member>& members, const std::string& name) const {
        for (const Member& member : members)
            if (member.name == name)
                return &member;
        return nullptr;
    }

    std::vector<Member> texts_;
    std::vector<Member> product_;
};

TEST_F(TextsJson, HoldsEveryTextInUtf8AndNothingElse) {
    const std::vector<texts::NamedText> all = texts::AllTexts();
    ASSERT_EQ(texts_.size(), all.size());
    // Equal sizes plus a comparison by position mean the file must list the same names in the same
    // order as AllTexts(), so a missing, extra or moved member fails.
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(texts_[i].name, all[i].name);
        ASSERT_EQ(texts_[i].kind, "string") << all[i].name;
        EXPECT_EQ(texts_[i].value, pv::GbkToUtf8(all[i].value)) << all[i].name;
    }
    const Member* update_id = Find(texts_, "kLogUpdateId");
    ASSERT_NE(update_id, nullptr);
    // The loop above trusts GbkToUtf8 for its expected values; this text is compared with a UTF-8
    // literal instead, so a conversion error shared by both sides would still show.
    EXPECT_EQ(update_id->value, pvtest::U8(u8"更新ID为：{} "));
}

// Numbers are compared by their decimal spelling, which std::to_string and the script's print
// write alike. The kind is checked separately, because the number 5 and the string "5" would
// otherwise look the same here.
TEST_F(TextsJson, HoldsTheProductsNamesAndNumbers) {
    struct Case {
        const char* name;
        std::string value;
        std::string kind;
    } cases[] = {
        {"kLogName", product::kLogName, "string"},
        {"kLobbyStem", product::kLobbyStem, "string"},
        {"kLobbyExe", product::kLobbyExe, "string"},
        {"kLobbyOtherExe", product::kLobbyOtherExe, "string"},
        {"kUpdaterExe", product::kUpdaterExe, "string"},
        {"kServerFolder", product::kServerFolder, "string"},
        {"kLauncherArgument", product::kLauncherArgument, "string"},
        {"kLobbyCloseMessage", std::to_string(product::kLobbyCloseMessage), "number"},
        {"kLobbyCloseWParam", std::to_string(product::kLobbyCloseWParam), "number"},
        {"kLobbyInstalledMessage", std::to_string(product::kLobbyInstalledMessage), "number"},
        {"kLobbyInstalledWParam", std::to_string(product::kLobbyInstalledWParam), "number"},
        {"kLobbyUpdateId", std::to_string(product::kLobbyUpdateId), "number"},
        {"kLobbyOtherUpdateId", std::to_string(product::kLobbyOtherUpdateId), "number"},
    };
    std::set<std::string> names;
    // Repeated names are ruled out first, as Find would return the first one and hide a second
    // with another value. Members without a case below are not reported.
    for (const Member& member : product_)
        EXPECT_TRUE(names.insert(member.name).second) << member.name << " twice";
    for (const Case& c : cases) {
        const Member* member = Find(product_, c.name);
        ASSERT_NE(member, nullptr) << c.name;
        EXPECT_EQ(member->kind, c.kind) << c.name;
        EXPECT_EQ(member->value, c.value) << c.name;
    }
}

} // namespace

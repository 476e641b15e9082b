#include "platform/base/text.h"
#include "product/product.h"
#include "product/texts.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pvtest::BinPath;
using pvtest::ReadFile;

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
        EXPECT_EQ(utf8.size(), 3u) << bytes;
        EXPECT_EQ(utf8.find_first_of("{}"), std::string::npos) << bytes;
    }
}

TEST(AllTexts, NamesAreUniqueAndNoneIsEmpty) {
    const std::vector<texts::NamedText> all = texts::AllTexts();
    ASSERT_GT(all.size(), 32u);
    std::set<std::string> seen;
    for (const texts::NamedText& text : all) {
        ASSERT_NE(text.name, nullptr);
        ASSERT_NE(text.value, nullptr) << text.name;
        EXPECT_NE(std::string_view(text.name), "");
        EXPECT_TRUE(seen.insert(text.name).second) << text.name << " twice";
    }
    EXPECT_EQ(seen.count("kWindowTitle"), 1u);
    EXPECT_EQ(seen.count("kShellFailures31"), 1u);
}

// Just enough of a JSON reader to hold texts.json to the grammar: every value kind, escapes,
// and nothing after the value.
struct Json {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    std::string text; // a string's value, a number's or a literal's spelling
    std::vector<Json> items;
    std::vector<std::string> keys; // an object's members are keys[i]: items[i]

    const Json* Member(std::string_view key) const {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                return &items[i];
        return nullptr;
    }
};

class JsonReader {
public:
    explicit JsonReader(std::string_view in) : in_(in) {}

    Json Document() {
        Json value = Value();
        Blanks();
        if (at_ != in_.size())
            Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& why) const {
        throw std::runtime_error("JSON at byte " + std::to_string(at_) + ": " + why);
    }
    void Blanks() {
        while (at_ < in_.size() &&
               (in_[at_] == ' ' || in_[at_] == '\t' || in_[at_] == '\n' || in_[at_] == '\r'))
            ++at_;
    }
    char Next() {
        if (at_ >= in_.size())
            Fail("the text ends early");
        return in_[at_++];
    }
    void Expect(char c) {
        if (Next() != c)
            Fail(std::string("expected '") + c + "'");
    }
    bool Take(std::string_view word) {
        if (in_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    Json Value() {
        Blanks();
        Json value;
        if (at_ >= in_.size())
            Fail("no value");
        const char c = in_[at_];
        if (c == '{') {
            value.kind = Json::kObject;
            ++at_;
            Blanks();
            if (Take("}"))
                return value;
            do {
                Blanks();
                value.keys.push_back(String());
                Blanks();
                Expect(':');
                value.items.push_back(Value());
                Blanks();
            } while (Take(","));
            Expect('}');
        } else if (c == '[') {
            value.kind = Json::kArray;
            ++at_;
            Blanks();
            if (Take("]"))
                return value;
            do {
                value.items.push_back(Value());
                Blanks();
            } while (Take(","));
            Expect(']');
        } else if (c == '"') {
            value.kind = Json::kString;
            value.text = String();
        } else {
            for (std::string_view word : {"true", "false", "null"}) {
                if (Take(word)) {
                    value.kind = word == "null" ? Json::kNull : Json::kBool;
                    value.text = word;
                    return value;
                }
            }
            value.kind = Json::kNumber;
            value.text = Number();
        }
        return value;
    }

    std::string Number() {
        const std::size_t start = at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < in_.size() && in_[at_] >= '0' && in_[at_] <= '9')
                ++at_;
            if (at_ == from)
                Fail("expected a digit");
        };
        Take("-");
        if (!Take("0"))
            digits();
        if (Take("."))
            digits();
        if (Take("e") || Take("E")) {
            if (!Take("+"))
                Take("-");
            digits();
        }
        return std::string(in_.substr(start, at_ - start));
    }

    unsigned Hex4() {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = Next();
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                Fail("a bad \\u escape");
        }
        return code;
    }

    static void AppendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string String() {
        Expect('"');
        std::string out;
        for (;;) {
            const char c = Next();
            if (c == '"')
                return out;
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            switch (const char e = Next()) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t code = Hex4();
                if (code >= 0xD800 && code < 0xDC00) {
                    if (!Take("\\u"))
                        Fail("a lone surrogate");
                    const std::uint32_t low = Hex4();
                    if (low < 0xDC00 || low >= 0xE000)
                        Fail("a lone surrogate");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    Fail("a lone surrogate");
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                Fail("an unknown escape");
            }
        }
    }

    std::string_view in_;
    std::size_t at_ = 0;
};

TEST(JsonReader, ReadsTheGrammarAndRefusesWhatIsNotJson) {
    const Json doc =
        JsonReader(R"( {"a": [1, -2.5e3, true, null], "b\"\u00e9\ud83d\ude00": {}} )").Document();
    ASSERT_EQ(doc.kind, Json::kObject);
    ASSERT_EQ(doc.keys.size(), 2u);
    EXPECT_EQ(doc.keys[1], pvtest::U8(u8"b\"\u00e9\U0001F600"));
    ASSERT_EQ(doc.items[0].items.size(), 4u);
    EXPECT_EQ(doc.items[0].items[1].text, "-2.5e3");
    EXPECT_EQ(doc.items[0].items[2].kind, Json::kBool);
    EXPECT_EQ(doc.items[0].items[2].text, "true");
    EXPECT_EQ(doc.items[0].items[3].kind, Json::kNull);
    for (std::string_view bad : {"", "{", "{\"a\" 1}", "[1,]", "\"\n\"", "\"\\x\"", "01", "1 2",
                                 "{\"a\":1,}", "\"\\ud800\"", "tru"}) {
        EXPECT_THROW(JsonReader(bad).Document(), std::runtime_error) << bad;
    }
}

class TextsJson : public ::testing::Test {
protected:
    void SetUp() override {
        doc_ = JsonReader(ReadFile(BinPath("texts.json"))).Document();
        ASSERT_EQ(doc_.kind, Json::kObject);
        texts_ = doc_.Member("texts");
        product_ = doc_.Member("product");
        ASSERT_NE(texts_, nullptr);
        ASSERT_NE(product_, nullptr);
        ASSERT_EQ(texts_->kind, Json::kObject);
        ASSERT_EQ(product_->kind, Json::kObject);
    }

    Json doc_;
    const Json* texts_ = nullptr;
    const Json* product_ = nullptr;
};

TEST_F(TextsJson, HoldsEveryTextInUtf8AndNothingElse) {
    const std::vector<texts::NamedText> all = texts::AllTexts();
    ASSERT_EQ(texts_->keys.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(texts_->keys[i], all[i].name);
        ASSERT_EQ(texts_->items[i].kind, Json::kString) << all[i].name;
        EXPECT_EQ(texts_->items[i].text, pv::GbkToUtf8(all[i].value)) << all[i].name;
    }
    EXPECT_EQ(texts_->Member("kLogUpdateId")->text, pvtest::U8(u8"更新ID为：{} "));
}

TEST_F(TextsJson, HoldsTheProductsNamesAndNumbers) {
    struct Case {
        const char* name;
        std::string value;
        Json::Kind kind;
    } cases[] = {
        {"kLogName", product::kLogName, Json::kString},
        {"kLobbyStem", product::kLobbyStem, Json::kString},
        {"kLobbyExe", product::kLobbyExe, Json::kString},
        {"kLobbyOtherExe", product::kLobbyOtherExe, Json::kString},
        {"kUpdaterExe", product::kUpdaterExe, Json::kString},
        {"kServerFolder", product::kServerFolder, Json::kString},
        {"kLauncherArgument", product::kLauncherArgument, Json::kString},
        {"kLobbyCloseMessage", std::to_string(product::kLobbyCloseMessage), Json::kNumber},
        {"kLobbyCloseWParam", std::to_string(product::kLobbyCloseWParam), Json::kNumber},
        {"kLobbyInstalledMessage", std::to_string(product::kLobbyInstalledMessage), Json::kNumber},
        {"kLobbyInstalledWParam", std::to_string(product::kLobbyInstalledWParam), Json::kNumber},
        {"kLobbyUpdateId", std::to_string(product::kLobbyUpdateId), Json::kNumber},
        {"kLobbyOtherUpdateId", std::to_string(product::kLobbyOtherUpdateId), Json::kNumber},
    };
    std::set<std::string> keys(product_->keys.begin(), product_->keys.end());
    EXPECT_EQ(keys.size(), product_->keys.size()) << "a name twice";
    for (const Case& c : cases) {
        const Json* value = product_->Member(c.name);
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_EQ(value->kind, c.kind) << c.name;
        EXPECT_EQ(value->text, c.value) << c.name;
    }
}

} // namespace

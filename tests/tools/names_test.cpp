// The names a publish takes (tools/publish/names.cpp), judged one rule at a time.
#include "tests/tools/publish_fixture.h"
#include "tools/publish/names.h"

namespace {

using publish_test::ExpectJudged;
using publish_test::S;

// Each pair is a name and the complaint it must draw; an empty text means the name is accepted.
// "Q.xmlx" shows that only the exact ending counts, and "Quenloft.XML" that its case does not.
TEST(Names, AManifestNameBecomesPartOfAnAddressAndOfTheUpdatersCommandLine) {
    ExpectJudged({{"Quenloft", ""},
                  {"_beta", ""},
                  {"Game_2-b.x", ""},
                  {"", "the manifest name is empty"},
                  {"6000Q", "must begin with a letter or \"_\""},
                  {"-Q", "must begin with a letter"},
                  {"Q/x", "only ASCII letters, digits"},
                  {"Q x", "only ASCII letters, digits"},
                  {S(u8"大厅"), "must begin with a letter"},
                  {"Quenloft.xml", "ends in \".xml\", which the updater adds itself; give --name "
                                   "Quenloft"},
                  {"Quenloft.XML", "ends in \".XML\""},
                  {"Q.xmlx", ""}},
                 publish::CheckManifestName);
}

TEST(Names, AFileNameMustReachEveryClientWhole) {
    // The character takes two bytes in code page 936, so 31 of them make 62. With "a" the name has
    // 63 bytes and just fits; with "ab" it has 64 and is refused. In UTF-8 the same 31 take 93
    // bytes, so a count of those would refuse both.
    std::string longest;
    for (int i = 0; i < 31; ++i) {
        longest += S(u8"牌");
    }
    // The control character's literal is split because "b" is a hex digit and would otherwise
    // become part of the escape.
    ExpectJudged({{"data/cards/deck.bin", ""},
                  {S(u8"音效/洗牌 1.wav"), ""},
                  {longest + "a", ""},
                  {longest + "ab", "is 64 bytes long in code page 936; clients hold at most 63"},
                  {"a\x01"
                   "b",
                   "control character"},
                  {"a\\b.txt", "folder separator"},
                  {S(u8"牌🂡.png"), "cannot be written in code page 936"},
                  {"C:b.txt", "name a drive"}},
                 publish::CheckFileName);
}

} // namespace

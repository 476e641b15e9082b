// pelluvar-texts: writes every text of product/texts.h, in UTF-8, and the product's names and
// numbers as one JSON object, so that the tests of the Windows programs hold them to the very
// words and numbers the programs were built with instead of copies of their own.
//
//   pelluvar-texts [OUT]      (standard output without OUT)
//
//   {"texts": {"kWindowTitle": "{}更新中……", ...},
//    "product": {"kLogName": "Tressvane.Log", "kLobbyCloseMessage": 1128, ...}}
#include "platform/base/errors.h"
#include "platform/base/json.h"
#include "platform/base/text.h"
#include "product/product.h"
#include "product/texts.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

#define PELLUVAR_NAMED(name)                                                                       \
    { #name, product::name }

struct NamedString {
    const char* name;
    const char* value;
};
const NamedString kProductStrings[] = {
    PELLUVAR_NAMED(kServerFolder),     PELLUVAR_NAMED(kManifestFolder),
    PELLUVAR_NAMED(kManifestSuffix),   PELLUVAR_NAMED(kSignatureSuffix),
    PELLUVAR_NAMED(kPackageFolder),    PELLUVAR_NAMED(kPackageSuffix),
    PELLUVAR_NAMED(kUpdaterExe),       PELLUVAR_NAMED(kLogName),
    PELLUVAR_NAMED(kIniExtension),     PELLUVAR_NAMED(kDefaultTempFolder),
    PELLUVAR_NAMED(kTemporarySuffix),  PELLUVAR_NAMED(kOwnCopyExtension),
    PELLUVAR_NAMED(kLobbyStem),        PELLUVAR_NAMED(kLobbyExe),
    PELLUVAR_NAMED(kLobbyOtherExe),    PELLUVAR_NAMED(kLobbyIni),
    PELLUVAR_NAMED(kLobbyWindowClass), PELLUVAR_NAMED(kLauncherArgument),
};

struct NamedNumber {
    const char* name;
    long long value;
};
const NamedNumber kProductNumbers[] = {
    PELLUVAR_NAMED(kLobbyCloseMessage),     PELLUVAR_NAMED(kLobbyCloseWParam),
    PELLUVAR_NAMED(kLobbyInstalledMessage), PELLUVAR_NAMED(kLobbyInstalledWParam),
    PELLUVAR_NAMED(kLobbyUpdateId),         PELLUVAR_NAMED(kLobbyOtherUpdateId),
};

#undef PELLUVAR_NAMED

// The product's strings are code page 936 like the texts, as every literal of the build is.
std::string Json() {
    std::string out = "{\n  \"texts\": {";
    const char* comma = "\n";
    for (const texts::NamedText& text : texts::AllTexts()) {
        out += comma;
        out +=
            "    " + pv::JsonString(text.name) + ": " + pv::JsonString(pv::GbkToUtf8(text.value));
        comma = ",\n";
    }
    out += "\n  },\n  \"product\": {";
    comma = "\n";
    for (const NamedString& named : kProductStrings) {
        out += comma;
        out +=
            "    " + pv::JsonString(named.name) + ": " + pv::JsonString(pv::GbkToUtf8(named.value));
        comma = ",\n";
    }
    for (const NamedNumber& named : kProductNumbers) {
        out += comma;
        out += "    " + pv::JsonString(named.name) + ": " + std::to_string(named.value);
    }
    out += "\n  }\n}\n";
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: pelluvar-texts [OUT]\n");
        return 2;
    }
    std::string json;
    try {
        json = Json();
    } catch (const pv::TextError& e) {
        std::fprintf(stderr, "pelluvar-texts: %s\n", e.what());
        return 1;
    }
    if (argc == 1) {
        std::cout << json;
        return std::cout.flush() ? 0 : 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << json;
    out.close();
    if (!out) {
        std::fprintf(stderr, "pelluvar-texts: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

// The publisher's rules for names. A client file name it takes must reach the client whole:
// written in code page 936 within a task's 63 bytes, read back as the same UTF-8 for the
// package's address and the file on disk, and kept inside the install folder. A manifest name
// it takes must need no escaping in the manifest's address.
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/publish/names.h"
#include "updater/app/update_address.h"
#include "updater/engine/names.h"

#include <algorithm>

namespace {

// Whether a name could come from walking a folder: relative, "/" between elements, none of
// them empty, "." or "..".
bool IsWalkedName(const std::string& name) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('/', start);
        const std::string element = name.substr(start, end - start);
        if (element.empty() || element == "." || element == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = pvfuzz::Bytes(data, size);

    if (publish::CheckFileName(name).empty()) {
        pvfuzz::Require(std::none_of(name.begin(), name.end(),
                                     [](char c) {
                                         const auto u = static_cast<unsigned char>(c);
                                         return u < 0x20 || u == 0x7F || c == '\\';
                                     }),
                        "a published name holds no control character and no \\", name);
        std::string narrow;
        try {
            narrow = pv::Utf8ToGbk(name);
        } catch (const pv::TextError&) {
            pvfuzz::Broken("a published name is written in code page 936", name);
        }
        pvfuzz::Require(narrow.size() <= 63, "a published name fits a task", name);
        pvfuzz::Require(pv::GbkToUtf8(narrow) == name,
                        "a published name reads back as the same UTF-8", name);
        if (IsWalkedName(name)) {
            pvfuzz::Require(IsContainedName(narrow), "a published name stays inside", name);
            pvfuzz::Require(pv::GbkToUtf8(LocalName(narrow)) == name,
                            "the client's path is the published file's", name);
        }
    }

    if (publish::CheckManifestName(name).empty()) {
        pvfuzz::Require(!name.empty(), "a manifest name is not empty");
        const std::string base = "http://127.0.0.1/update1916/";
        pvfuzz::Require(ManifestAddress(base, name) == base + "xml/" + name + ".xml",
                        "a manifest name goes into its address as it is", name);
    }
    return 0;
}

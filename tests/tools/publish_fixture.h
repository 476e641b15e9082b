#pragma once
// pelluvar-publish, driven as its users drive it: a real client folder, a real server tree,
// and public tools (xz, md5sum, openssl, Python's XML parser, 7-Zip) as the judges. What the
// tests of tools/ share: the program, a client folder, and readers of what it wrote.
#include "tests/support/run_program.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace publish_test {

namespace fs = std::filesystem;

inline pvtest::ProgramResult Publisher(std::vector<std::string> args) {
    args.insert(args.begin(), pvtest::BinPath("pelluvar-publish").string());
    return pvtest::RunProgram(args);
}

inline std::string Bytes(std::size_t size, unsigned seed, bool compressible = true) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        b = compressible ? "0123 lobby\n"[random() % 11] : static_cast<char>(random());
    }
    return bytes;
}

inline std::string Md5sum(const fs::path& path) {
    const auto result = pvtest::RunProgram({"md5sum", "-b", path.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out.substr(0, 32);
}

inline std::string S(const char8_t* utf8) {
    return reinterpret_cast<const char*>(utf8);
}

struct Entry {
    std::uint64_t size;
    std::string version;
    std::string md5;
};

// The manifest as an ordinary XML parser reads it: filename -> entry, in document order.
inline std::vector<std::pair<std::string, Entry>> ReadManifest(const fs::path& path) {
    const char* script = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "manifest", root.tag
lists = root.findall("filelist")
assert len(lists) == 1
for f in lists[0].findall("file"):
    sys.stdout.buffer.write(("%s\t%s\t%s\t%s\n" % (f.get("filename"), f.get("filesize"),
                            f.get("fileversion"), f.get("md5"))).encode("utf-8"))
)";
    const auto result = pvtest::RunProgram({"python3", "-c", script, path.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::pair<std::string, Entry>> entries;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, size, version, md5;
        std::getline(fields, name, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, version, '\t');
        std::getline(fields, md5, '\t');
        entries.push_back({name, {std::stoull(size), version, md5}});
    }
    return entries;
}

class PublishTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(client / "data" / "cards");
        fs::create_directories(client / S(u8"音效"));
        Put("Quenloft.exe", Bytes(300000, 1));
        Put("Pelluvar.exe", Bytes(100000, 2, false));
        Put("data/cards/deck.bin", Bytes(40000, 3));
        Put(S(u8"音效/洗牌 1.wav"), Bytes(5000, 4, false));
        Put("tiny.txt", "x");
    }
    void Put(const std::string& name, const std::string& bytes) {
        pvtest::WriteFile(client / name, bytes);
    }
    fs::path Tree() const { return server / "update1916"; }
    fs::path Package(const std::string& name) const { return Tree() / "7Zip" / (name + ".tl"); }

    pvtest::TempDir dir;
    fs::path client = dir / "client";
    fs::path server = dir / "server";
};

// An attribute of each file entry as Python's XML parser reads it: filename -> its value, empty
// where it has none.
inline std::map<std::string, std::string> AttributeOfEachFile(const fs::path& manifest,
                                                              const char* attribute) {
    const char* script = R"(
import sys, xml.etree.ElementTree as ET
for f in ET.parse(sys.argv[1]).getroot().iter("file"):
    sys.stdout.buffer.write(("%s\t%s\n" % (f.get("filename"), f.get(sys.argv[2], ""))).encode())
)";
    const auto result = pvtest::RunProgram({"python3", "-c", script, manifest.string(), attribute});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::map<std::string, std::string> values;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        values[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
    return values;
}
inline std::map<std::string, std::string> ListedPatches(const fs::path& manifest) {
    return AttributeOfEachFile(manifest, "patches");
}
inline std::map<std::string, std::string> ContentAddresses(const fs::path& manifest) {
    return AttributeOfEachFile(manifest, "package");
}

// The package files a publish opened, as strace saw it, or none when strace cannot follow a
// program on this machine.
inline std::optional<std::vector<std::string>> PackagesOpened(const std::vector<std::string>& args,
                                                              const fs::path& trace,
                                                              pvtest::ProgramResult& run) {
    std::vector<std::string> argv = {"strace",
                                     "-f",
                                     "-o",
                                     trace.string(),
                                     "-e",
                                     "trace=open,openat",
                                     pvtest::BinPath("pelluvar-publish").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    run = pvtest::RunProgram(argv);
    if (run.exit_code != 0 && run.err.find("ptrace") != std::string::npos) {
        return std::nullopt;
    }
    std::vector<std::string> opened;
    std::istringstream in(pvtest::ReadFile(trace));
    for (std::string line; std::getline(in, line);) {
        if (line.find(".tl\"") != std::string::npos) {
            opened.push_back(line);
        }
    }
    return opened;
}

// The openssl command line judges the keys and signatures: it reads the private key file on
// its own and knows nothing of ours.
inline std::string Sh(const std::string& script) {
    const auto result = pvtest::RunProgram({"sh", "-c", script});
    EXPECT_EQ(result.exit_code, 0) << script << "\n" << result.err;
    return result.out;
}

// The public key in key_file as keygen prints it, by openssl: the last 32 bytes of its DER
// form are the raw key.
inline std::string OpensslPublicKey(const fs::path& key_file) {
    return Sh("openssl pkey -in '" + key_file.string() +
              "' -pubout -outform DER | tail -c 32 | base64 -w0; echo");
}

// A name and the words of its refusal, or "" for a name that is taken; ExpectJudged holds a
// rule (a function giving the refusal's text, "" for none) to each.
struct NameCase {
    std::string name;
    std::string refusal;
};

inline void ExpectJudged(const std::vector<NameCase>& cases,
                         std::string (*check)(const std::string&)) {
    for (const NameCase& c : cases) {
        const std::string why = check(c.name);
        if (c.refusal.empty()) {
            EXPECT_EQ(why, "") << c.name;
        } else {
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.name << ": " << why;
        }
    }
}

} // namespace publish_test

#pragma once
// What the fuzz targets share. Each target is one LLVMFuzzerTestOneInput: libFuzzer drives it
// in the fuzz build, replay_main.cpp feeds it the committed corpus in the ordinary builds.
#include "tests/support/test_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace pvfuzz {

// A property of the code under test that this input broke: libFuzzer keeps the input as a
// crash, and the replay test fails.
[[noreturn]] inline void Broken(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz property broken: %s%s%s\n", what, detail.empty() ? "" : ": ",
                 detail.c_str());
    std::abort();
}

inline void Require(bool holds, const char* what, const std::string& detail = {}) {
    if (!holds)
        Broken(what, detail);
}

inline std::string Bytes(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A folder of the process's own, removed when the process ends normally. Inputs are written
// into it afresh for every run, so no run sees what an earlier one left.
inline const pvtest::TempDir& ScratchDir() {
    static const pvtest::TempDir dir;
    return dir;
}

} // namespace pvfuzz

// A package decoded to a file: the first four bytes of the input are the stated size (little
// endian, modulo 1 MiB, shifted right by the top four bits), the rest is the package. Decoded as a
// whole (DecodeToFile) and as the download pass decodes it (a stream padded with zeros at its end),
// and both compared with the decoder run once over the bytes in memory.
#include "format/package_stream.h"

#include "format/coder.h"
#include "platform/services/lzma.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// Four times the decoder's output piece, so that a file fills several.
constexpr std::uint32_t kSizeRange = 1u << 20;
// What PackageStream::Finish(true) gives a stream that has not ended.
constexpr std::size_t kPadding = 8192;

// Room for the largest file and one byte more, allocated once: a package of a few bytes can
// decode to megabytes, and fresh memory for every run would cost more than the decoding.
std::vector<char>& FileBuffer() {
    static std::vector<char> buffer(kSizeRange + 1);
    return buffer;
}
std::vector<char>& MemoryBuffer() {
    static std::vector<char> buffer(kSizeRange + 1);
    return buffer;
}

std::string_view ReadBack(const std::string& path) {
    std::vector<char>& buffer = FileBuffer();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        pvfuzz::Broken("the decoded file is there", path);
    const std::size_t size = std::fread(buffer.data(), 1, buffer.size(), file);
    std::fclose(file);
    return {buffer.data(), size};
}

// The bytes the decoder gives for the input in one call. Nothing may come out beyond what
// the file holds, so one byte more than that is room enough to tell.
std::string_view DecodeInMemory(std::string_view input, std::uint32_t stated, std::size_t got) {
    std::vector<char>& out = MemoryBuffer();
    const pv::LzmaDecodeResult result =
        pv::LzmaDecodeRaw(PackageProperties(), input.data(), input.size(), out.data(),
                          std::min<std::size_t>(stated, got + 1));
    return {out.data(), result.produced};
}

void Check(DecodeResult result, std::string_view package, const std::string& path,
           const std::string& why, std::string_view expected_input, std::uint32_t stated) {
    if (package.size() < 5) {
        pvfuzz::Require(result == DecodeResult::CannotDecode,
                        "fewer than five bytes cannot start a decoder");
        return;
    }
    pvfuzz::Require(result == DecodeResult::Written, "a package in a writable folder decodes", why);
    const std::string_view file = ReadBack(path);
    pvfuzz::Require(file.size() <= stated, "the file holds at most the stated size");
    pvfuzz::Require(file == DecodeInMemory(expected_input, stated, file.size()),
                    "the file holds what the decoder gives in one call");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string whole = (pvfuzz::ScratchDir() / "whole.out").string();
    static const std::string streamed = (pvfuzz::ScratchDir() / "streamed.out").string();
    if (size < 4)
        return 0;
    // The top four bits shorten the size by as many bits, so that most runs state a small
    // file: a large one costs its dictionary's pages on every run, and runs that many fewer.
    const std::uint32_t stated =
        ((data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24) %
         kSizeRange) >>
        (data[3] >> 4);
    // libFuzzer's own copy, which ends where the input ends, so that reading past it is caught.
    const std::string_view package(reinterpret_cast<const char*>(data + 4), size - 4);
    // Followed by the zeros a padded stream is given, for the decoding in one call.
    static std::string padded_input;
    padded_input.assign(package);
    padded_input.append(kPadding, '\0');

    std::string why;
    const DecodeResult result = DecodeToFile(package.data(), package.size(), whole, stated, &why);
    Check(result, package, whole, why, package, stated);

    DecodeResult padded;
    {
        PackageStream stream(streamed, stated);
        // Blocks as they might arrive; the stream gathers them as it likes.
        for (std::size_t at = 0; at < package.size(); at += 1000)
            stream.Write(package.data() + at, std::min<std::size_t>(1000, package.size() - at));
        padded = stream.Finish(/*pad=*/true, &why);
    }
    Check(padded, package, streamed, why, padded_input, stated);
    return 0;
}

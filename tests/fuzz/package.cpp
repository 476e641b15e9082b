// A package decoded to a file: the first four bytes of the input are the stated size (little
// endian, modulo 4 MiB), the rest is the package. Decoded as a whole (DecodeToFile) and as the
// download pass decodes it (a stream padded with zeros at its end), and both compared with
// the decoder run once over the bytes in memory.
#include "updater/engine/package.h"
#include "platform/lzma.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

constexpr std::uint32_t kSizeRange = 4u << 20;
// What PackageStream::Finish(true) gives a stream that has not ended.
constexpr std::size_t kPadding = 8192;

// The bytes the decoder gives for the input in one call. Nothing may come out beyond what
// the file holds, so one byte more than that is room enough to tell.
std::string DecodeInMemory(const std::string& input, std::uint32_t stated, std::size_t got) {
    std::vector<char> out(std::min<std::size_t>(stated, got + 1));
    const pv::LzmaProperties properties = {kPackageProperties[0], kPackageProperties[1],
                                           kPackageProperties[2], kPackageProperties[3],
                                           kPackageProperties[4]};
    const pv::LzmaDecodeResult result =
        pv::LzmaDecodeRaw(properties, input.data(), input.size(), out.data(), out.size());
    return std::string(out.data(), result.produced);
}

void Check(std::int32_t result, const std::string& package, const std::string& path,
           const std::string& why, const std::string& expected_input, std::uint32_t stated) {
    if (package.size() < 5) {
        pvfuzz::Require(result == -2, "fewer than five bytes cannot start a decoder");
        return;
    }
    pvfuzz::Require(result == 0, "a package in a writable folder decodes", why);
    const std::string file = pvtest::ReadFile(path);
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
    const std::uint32_t stated =
        (data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24) %
        kSizeRange;
    const std::string package = pvfuzz::Bytes(data + 4, size - 4);

    std::string why;
    std::int32_t result = DecodeToFile(package.data(), package.size(), whole, stated, &why);
    Check(result, package, whole, why, package, stated);

    std::int32_t padded;
    {
        PackageStream stream(streamed, stated);
        // Blocks as they might arrive; the stream gathers them as it likes.
        for (std::size_t at = 0; at < package.size(); at += 1000)
            stream.Write(package.data() + at, std::min<std::size_t>(1000, package.size() - at));
        padded = stream.Finish(/*pad=*/true, &why);
    }
    Check(padded, package, streamed, why, package + std::string(kPadding, '\0'), stated);
    return 0;
}

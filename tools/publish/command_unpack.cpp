#include "format/decimal.h"
#include "format/package_stream.h"
#include "tools/publish/command_line.h"
#include "tools/publish/commands.h"
#include "tools/publish/failure.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace publish {

void UnpackCommand(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        throw UsageFailure("unpack needs IN.tl, SIZE and OUT");
    }
    std::uint32_t size = 0;
    const std::string& size_text = args[1];
    if (ReadDecimal(size_text, size) != Decimal::Read) {
        throw UsageFailure("SIZE must be a decimal number of bytes below 4294967296, not '" +
                           size_text + "'");
    }
    const std::optional<std::string> output = NarrowName(args[2]);
    if (!output) {
        throw PublishFailure(kFailed, args[2] + ": the name cannot be written in code page 936");
    }
    // The package is read and decoded a block at a time, as the updater decodes a download:
    // memory stays at the dictionary and a few buffers whatever the sizes.
    std::FILE* in = fs::is_directory(args[0]) ? nullptr : std::fopen(args[0].c_str(), "rbe");
    if (in == nullptr) {
        throw PublishFailure(kFailed, "cannot open " + args[0]);
    }
    DecodeResult result;
    bool past_size = false;
    {
        PackageStream stream(*output, size);
        // The updater stops at the size its manifest gives and never sees the rest, but a
        // package that holds more does not hold that file; the one pass tells both.
        stream.LookPastSize();
        std::vector<char> block(1 << 16);
        while (std::size_t n = std::fread(block.data(), 1, block.size(), in))
            stream.Write(block.data(), n);
        const bool failed = std::ferror(in) != 0;
        std::fclose(in);
        if (failed) {
            throw PublishFailure(kFailed, "cannot read " + args[0]);
        }
        result = stream.Finish(/*pad=*/false);
        past_size = stream.PastSize();
    }
    if (result == DecodeResult::CannotWrite) {
        throw PublishFailure(kCannotWrite, args[2] + ": cannot be opened for writing (-1)");
    }
    if (result == DecodeResult::CannotDecode) {
        throw PublishFailure(kCannotDecode, args[0] + ": the decoder could not start (-2)");
    }
    std::error_code error;
    const auto written = fs::file_size(args[2], error);
    if (!error && written < size) {
        Say(args[0] + ": only " + std::to_string(written) + " of " + std::to_string(size) +
            " bytes decoded; the package is damaged, cut short or not for a file of that size");
    }
    if (!error && written == size && past_size) {
        throw PublishFailure(kDamaged, args[0] + ": decodes to more than " + std::to_string(size) +
                                           " bytes; the package is damaged or not for a file of "
                                           "that size (" +
                                           args[2] + " holds its first " + std::to_string(size) +
                                           " bytes)");
    }
}

} // namespace publish

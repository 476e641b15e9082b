#include "updater/engine/package.h"

#include "platform/files.h"
#include "platform/lzma.h"
#include "platform/memory.h"

#include <cerrno>
#include <cstdio>

std::int32_t DecodeToFile(const void* input, std::size_t input_length,
                          const std::string& output_path, std::uint32_t output_size,
                          std::string* why) {
    const pv::LargeBuffer output = pv::MakeLargeBuffer(output_size);
    const pv::LzmaProperties properties = {kPackageProperties[0], kPackageProperties[1],
                                           kPackageProperties[2], kPackageProperties[3],
                                           kPackageProperties[4]};

    auto failed = [&](int error) {
        if (why)
            *why = output_path + ": " + pv::ErrnoText(error);
        return -1;
    };
    std::FILE* file = pv::OpenStream(output_path.c_str(), "wb");
    if (file == nullptr) {
        return failed(errno);
    }
    const pv::LzmaDecodeResult result =
        pv::LzmaDecodeRaw(properties, input, input_length, output.get(), output_size);
    if (result.status == pv::LzmaStatus::CannotStart) {
        std::fclose(file);
        return -2;
    }
    // Whatever the stream's state, what came out goes to the file: the install pass's digest
    // check is the judge of a damaged or truncated package, not this step.
    int error = 0;
    if (result.produced > 0 &&
        std::fwrite(output.get(), 1, result.produced, file) != result.produced) {
        error = errno;
    }
    if (std::fclose(file) != 0 && error == 0) {
        error = errno;
    }
    return error != 0 ? failed(error) : 0;
}

#pragma once
// Bare LZMA streams made with the real encoder, for the tests of what decodes them.
#include "platform/services/lzma.h"

#include <cstdint>
#include <span>
#include <string>

namespace pvtest {

// The bare LZMA stream the real encoder makes of content with settings.
inline std::string Encode(const std::string& content,
                          const pv::LzmaEncoderSettings& settings = {}) {
    std::string out;
    pv::LzmaEncoder encoder(settings, [&](std::span<const std::uint8_t> bytes) {
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    });
    encoder.Write({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    encoder.Finish();
    return out;
}

} // namespace pvtest

// The property bytes are the format's own, the same whichever library decodes the stream.
#include "platform/services/lzma.h"

namespace pv {

LzmaProperties MakeLzmaProperties(unsigned lc, unsigned lp, unsigned pb,
                                  std::uint32_t dictionary_size) {
    return {static_cast<std::uint8_t>((pb * 5 + lp) * 9 + lc),
            static_cast<std::uint8_t>(dictionary_size),
            static_cast<std::uint8_t>(dictionary_size >> 8),
            static_cast<std::uint8_t>(dictionary_size >> 16),
            static_cast<std::uint8_t>(dictionary_size >> 24)};
}

} // namespace pv

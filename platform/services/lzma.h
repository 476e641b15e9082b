#pragma once
// Bare LZMA1 streams: no header of any kind. The coder settings travel outside the stream, as
// the five property bytes of the LZMA format: (pb * 5 + lp) * 9 + lc, then the dictionary size
// as a 32-bit little-endian number.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace pv {

using LzmaProperties = std::array<std::uint8_t, 5>;

// The five property bytes for the given settings.
LzmaProperties MakeLzmaProperties(unsigned lc, unsigned lp, unsigned pb,
                                  std::uint32_t dictionary_size);

// The encoder could not be set up, or failed while encoding.
class LzmaError : public std::runtime_error {
public:
    explicit LzmaError(const std::string& text) : std::runtime_error(text) {}
};

enum class LzmaStatus {
    LimitReached, // the output limit was reached (the stream may go on beyond it)
    EndMarker,    // the stream's end marker came first
    NeedsInput,   // the input ran out before either
    Damaged,      // the stream is corrupt; what came out before the damage stays valid
    CannotStart,  // fewer than 5 input bytes, unusable properties, or no working memory
};

struct LzmaDecodeResult {
    LzmaStatus status;
    std::size_t produced; // bytes written to the output, whatever the status
};

// Decodes in one call from memory into memory, stopping at out_size bytes. Nothing is read
// beyond the end of the stream, so whatever follows it in the input is never looked at.
LzmaDecodeResult LzmaDecodeRaw(const LzmaProperties& properties, const void* in,
                               std::size_t in_size, void* out, std::size_t out_size);

// The same decoding in pieces, for callers that must not hold a whole file in memory.
class LzmaDecoder {
public:
    // max_output bounds what the caller will ever take, which lets the decoder keep a smaller
    // dictionary than the properties name. A window is what the dictionary holds before the
    // stream's first byte (the stream's encoder was given the same), so that matches may reach
    // into it; it must fit the dictionary, and is copied before the constructor returns.
    // Throws LzmaError when it cannot start.
    LzmaDecoder(const LzmaProperties& properties, std::uint64_t max_output,
                std::span<const std::uint8_t> window = {});
    ~LzmaDecoder();
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;

    struct Step {
        std::size_t consumed;
        std::size_t produced;
        LzmaStatus status; // NeedsInput or LimitReached while the stream goes on
    };
    // Decodes from in into out until one of them is used up, the end marker or damage.
    Step Decode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct LzmaEncoderSettings {
    unsigned preset = 6; // 0 to 9, the usual speed/ratio presets
    unsigned lc = 3;
    unsigned lp = 0;
    unsigned pb = 2;
    std::uint32_t dictionary_size = 1u << 24;
    // Without it the decoder has to be told the size, as packages' decoders always are.
    bool end_marker = true;
    // What the dictionary holds before the first byte, as LzmaDecoder's window; it must fit
    // the dictionary, and is copied before the encoder's constructor returns.
    std::span<const std::uint8_t> window;
};

// Encodes a bare stream, by default ending with an end marker. The publisher's, which runs on
// Linux: Windows has no encoder. Compressed bytes are handed to the
// sink as they come; the span is only valid during the call.
class LzmaEncoder {
public:
    using Sink = std::function<void(std::span<const std::uint8_t>)>;

    LzmaEncoder(const LzmaEncoderSettings& settings, Sink sink);
    ~LzmaEncoder();
    LzmaEncoder(const LzmaEncoder&) = delete;
    LzmaEncoder& operator=(const LzmaEncoder&) = delete;

    void Write(std::span<const std::uint8_t> data);
    // Flushes the rest and the end marker. Nothing may be written afterwards.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace pv

// The decoding half of platform/services/lzma.h over the LZMA SDK's decoder (LzmaDec.c, which
// the Windows build compiles from where the system keeps it). The encoder is the publisher's,
// and the publisher runs on Linux only.
#include "platform/services/lzma.h"

#include <LzmaDec.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pv {
namespace {

// A range coder reads five bytes before it yields anything.
constexpr std::size_t kRangeCoderStart = 5;

// The SDK rounds smaller dictionaries up to this.
constexpr std::uint32_t kSmallestDictionary = 4096;

void* Allocate(void*, std::size_t size) {
    return std::malloc(size);
}
void Free(void*, void* block) {
    std::free(block);
}
ISzAlloc kAllocator = {Allocate, Free};

std::uint32_t DictionarySize(const LzmaProperties& properties) {
    return static_cast<std::uint32_t>(properties[1]) |
           static_cast<std::uint32_t>(properties[2]) << 8 |
           static_cast<std::uint32_t>(properties[3]) << 16 |
           static_cast<std::uint32_t>(properties[4]) << 24;
}

} // namespace

struct LzmaDecoder::State {
    CLzmaDec decoder;
    State() { LzmaDec_Construct(&decoder); }
    ~State() { LzmaDec_Free(&decoder, &kAllocator); }
};

LzmaDecoder::LzmaDecoder(const LzmaProperties& properties, std::uint64_t max_output,
                         std::span<const std::uint8_t> window)
    : state_(std::make_unique<State>()) {
    // No match can reach further back than the window's start, so a dictionary larger than
    // the window and the output would only cost memory. The SDK sizes its buffer from the
    // properties alone.
    LzmaProperties bounded = properties;
    const std::uint32_t dictionary = DictionarySize(properties);
    const std::uint64_t reach = max_output + window.size();
    if (reach < dictionary) {
        const auto smaller = std::max(kSmallestDictionary, static_cast<std::uint32_t>(reach));
        for (int i = 0; i < 4; ++i)
            bounded[1 + i] = static_cast<std::uint8_t>(smaller >> (8 * i));
    }
    const SRes res =
        LzmaDec_Allocate(&state_->decoder, bounded.data(), LZMA_PROPS_SIZE, &kAllocator);
    if (res == SZ_ERROR_MEM)
        throw LzmaError("LZMA decoder: out of memory");
    if (res != SZ_OK)
        throw LzmaError("LZMA properties: unsupported settings");
    LzmaDec_Init(&state_->decoder);
    if (window.empty())
        return;
    // The window is the dictionary's first bytes, and the stream goes on after them: the
    // positions that the literal and match coders count from start behind the window, as the
    // encoder counted them.
    CLzmaDec& decoder = state_->decoder;
    if (window.size() > decoder.dicBufSize)
        throw LzmaError("LZMA decoder: the window is larger than the dictionary");
    std::memcpy(decoder.dic, window.data(), window.size());
    decoder.dicPos = window.size();
    decoder.processedPos = static_cast<UInt32>(window.size());
}

LzmaDecoder::~LzmaDecoder() = default;

LzmaDecoder::Step LzmaDecoder::Decode(std::span<const std::uint8_t> in,
                                      std::span<std::uint8_t> out) {
    if (out.empty())
        return {0, 0, LzmaStatus::LimitReached};
    SizeT consumed = in.size();
    SizeT produced = out.size();
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes res = LzmaDec_DecodeToBuf(&state_->decoder, out.data(), &produced, in.data(),
                                         &consumed, LZMA_FINISH_ANY, &status);
    LzmaStatus result = LzmaStatus::NeedsInput;
    if (res != SZ_OK)
        result = LzmaStatus::Damaged;
    else if (status == LZMA_STATUS_FINISHED_WITH_MARK)
        result = LzmaStatus::EndMarker;
    else if (produced == out.size())
        result = LzmaStatus::LimitReached;
    return {consumed, produced, result};
}

LzmaDecodeResult LzmaDecodeRaw(const LzmaProperties& properties, const void* in,
                               std::size_t in_size, void* out, std::size_t out_size) {
    if (in_size < kRangeCoderStart)
        return {LzmaStatus::CannotStart, 0};
    // The output is the dictionary: nothing is allocated for it.
    SizeT produced = out_size;
    SizeT consumed = in_size;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes res =
        LzmaDecode(static_cast<Byte*>(out), &produced, static_cast<const Byte*>(in), &consumed,
                   properties.data(), LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &kAllocator);
    switch (res) {
    case SZ_OK:
        // Only the end marker or a full output stop the decoder without an error.
        return {status == LZMA_STATUS_FINISHED_WITH_MARK ? LzmaStatus::EndMarker
                                                         : LzmaStatus::LimitReached,
                produced};
    case SZ_ERROR_INPUT_EOF:
        return {LzmaStatus::NeedsInput, produced};
    case SZ_ERROR_DATA:
        return {LzmaStatus::Damaged, produced};
    default: // SZ_ERROR_UNSUPPORTED, SZ_ERROR_MEM
        return {LzmaStatus::CannotStart, 0};
    }
}

} // namespace pv

#include "platform/services/lzma.h"

#include "platform/win32/kernel/memory.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace pv {
namespace {

const char* Describe(lzma_ret ret) {
    switch (ret) {
    case LZMA_MEM_ERROR:
        return "out of memory";
    case LZMA_MEMLIMIT_ERROR:
        return "memory limit reached";
    case LZMA_OPTIONS_ERROR:
        return "unsupported settings";
    case LZMA_DATA_ERROR:
        return "corrupt data";
    case LZMA_BUF_ERROR:
        return "no progress possible";
    case LZMA_PROG_ERROR:
        return "programming error";
    default:
        return "unexpected result";
    }
}

// A range coder reads five bytes before it yields anything.
constexpr std::size_t kRangeCoderStart = 5;

// liblzma keeps the dictionary in a buffer of its own and rounds tiny sizes up to this.
constexpr std::uint32_t kSmallestDictionary = 4096;

// The dictionary is the one large block a coder allocates.
void* Allocate(void*, std::size_t count, std::size_t size) {
    const std::size_t bytes = count * size;
    // Unsigned multiplication wraps silently, so dividing back reveals an overflow. With a 64-bit
    // size_t, count 2 and size 2^63 give 0 bytes, and 0 / 2 differs from size. liblzma takes the
    // null pointer as out of memory.
    if (count != 0 && bytes / count != size) {
        return nullptr;
    }
    return AllocateLarge(bytes);
}
// Counterpart of Allocate: blocks from AllocateLarge end up in std::free, so they have to be ones
// it accepts.
void Free(void*, void* block) {
    std::free(block);
}
// Streams keep a pointer to this, so it must outlive every coder; hence the static lifetime.
const lzma_allocator kAllocator = {Allocate, Free, nullptr};

} // namespace

struct LzmaDecoder::State {
    lzma_stream stream = LZMA_STREAM_INIT;
    State() { stream.allocator = &kAllocator; }
    // lzma_end also accepts a stream that was only initialised, so this works when the owning
    // constructor throws before a coder is set up.
    ~State() { lzma_end(&stream); }
};

LzmaDecoder::LzmaDecoder(const LzmaProperties& properties, std::uint64_t max_output,
                         std::span<const std::uint8_t> window)
    : state_(std::make_unique<State>()) {
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_ret ret =
        lzma_properties_decode(&filters[0], nullptr, properties.data(), properties.size());
    if (ret != LZMA_OK) {
        throw LzmaError(std::string("LZMA properties: ") + Describe(ret));
    }
    // No match can reach further back than the window's start, so a dictionary larger than
    // the window and the output would only cost memory.
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    const std::uint64_t reach = max_output + window.size();
    if (reach < options->dict_size) {
        options->dict_size = std::max(kSmallestDictionary, static_cast<std::uint32_t>(reach));
    }
    // liblzma would keep only the window's end, which the stream's positions do not expect.
    if (window.size() > options->dict_size) {
        std::free(filters[0].options);
        throw LzmaError("LZMA decoder: the window is larger than the dictionary");
    }
    options->preset_dict = window.empty() ? nullptr : window.data();
    options->preset_dict_size = static_cast<std::uint32_t>(window.size());
    ret = lzma_raw_decoder(&state_->stream, filters);
    std::free(filters[0].options);
    if (ret != LZMA_OK) {
        throw LzmaError(std::string("LZMA decoder: ") + Describe(ret));
    }
}

LzmaDecoder::~LzmaDecoder() = default;

LzmaDecoder::Step LzmaDecoder::Decode(std::span<const std::uint8_t> in,
                                      std::span<std::uint8_t> out) {
    lzma_stream& s = state_->stream;
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    LzmaStatus status = LzmaStatus::NeedsInput;
    for (;;) {
        // Tested before the coder runs, so a full or empty output gives LimitReached even if the
        // end marker is the next thing in the input.
        if (s.avail_out == 0) {
            status = LzmaStatus::LimitReached;
            break;
        }
        const std::size_t in_before = s.avail_in;
        const std::size_t out_before = s.avail_out;
        const lzma_ret ret = lzma_code(&s, LZMA_RUN);
        if (ret == LZMA_STREAM_END) {
            status = LzmaStatus::EndMarker;
            break;
        }
        if (ret != LZMA_OK) {
            // LZMA_BUF_ERROR only says that a repeated call made no progress; the stream can go on
            // once more input arrives. Other errors are final.
            status = ret == LZMA_BUF_ERROR ? LzmaStatus::NeedsInput : LzmaStatus::Damaged;
            break;
        }
        // The first call without progress still returns LZMA_OK, so it has to be recognised by the
        // unchanged counts.
        if (s.avail_in == in_before && s.avail_out == out_before) {
            break; // waiting for input
        }
    }
    // Input beyond the consumed count is not kept; the caller has to offer it again in the next
    // call.
    return {in.size() - s.avail_in, out.size() - s.avail_out, status};
}

LzmaDecodeResult LzmaDecodeRaw(const LzmaProperties& properties, const void* in,
                               std::size_t in_size, void* out, std::size_t out_size) {
    if (in_size < kRangeCoderStart) {
        return {LzmaStatus::CannotStart, 0};
    }
    std::unique_ptr<LzmaDecoder> decoder;
    try {
        decoder = std::make_unique<LzmaDecoder>(properties, out_size);
    } catch (const LzmaError&) {
        return {LzmaStatus::CannotStart, 0};
    } catch (const std::bad_alloc&) {
        return {LzmaStatus::CannotStart, 0};
    }
    // All the input there is goes in at once, so NeedsInput here means that the stream is cut
    // short.
    const LzmaDecoder::Step step = decoder->Decode({static_cast<const std::uint8_t*>(in), in_size},
                                                   {static_cast<std::uint8_t*>(out), out_size});
    return {step.status, step.produced};
}

struct LzmaEncoder::State {
    lzma_stream stream = LZMA_STREAM_INIT;
    Sink sink;
    // Reused for each round of Run, which is why a span given to the sink goes stale after the
    // call.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(1 << 16);
    bool finished = false;
    State() { stream.allocator = &kAllocator; }
    ~State() { lzma_end(&stream); }

    // Runs the coder until it has taken all input (action RUN) or ended the stream (FINISH).
    void Run(lzma_action action) {
        for (;;) {
            stream.next_out = buffer.data();
            stream.avail_out = buffer.size();
            const lzma_ret ret = lzma_code(&stream, action);
            const std::size_t produced = buffer.size() - stream.avail_out;
            // Output is handed over before the result is looked at, so the last bytes of the
            // stream, or those made before an error, still reach the sink.
            if (produced > 0) {
                sink({buffer.data(), produced});
            }
            if (ret == LZMA_STREAM_END) {
                return;
            }
            if (ret != LZMA_OK) {
                throw LzmaError(std::string("LZMA encoder: ") + Describe(ret));
            }
            // Spare room in the buffer shows that the coder has nothing more to give for now. A
            // full buffer may hide further output, so the loop goes round again. LZMA_FINISH
            // leaves only through LZMA_STREAM_END or an error.
            if (action == LZMA_RUN && stream.avail_in == 0 && stream.avail_out != 0) {
                return;
            }
        }
    }
};

LzmaEncoder::LzmaEncoder(const LzmaEncoderSettings& settings, Sink sink)
    : state_(std::make_unique<State>()) {
    state_->sink = std::move(sink);
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, settings.preset)) {
        throw LzmaError("LZMA encoder: unsupported preset " + std::to_string(settings.preset));
    }
    options.lc = settings.lc;
    options.lp = settings.lp;
    options.pb = settings.pb;
    options.dict_size = settings.dictionary_size;
    options.ext_flags = settings.end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    if (settings.window.size() > settings.dictionary_size) {
        throw LzmaError("LZMA encoder: the window is larger than the dictionary");
    }
    options.preset_dict = settings.window.empty() ? nullptr : settings.window.data();
    options.preset_dict_size = static_cast<std::uint32_t>(settings.window.size());
    lzma_set_ext_size(options, UINT64_MAX);
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret ret = lzma_raw_encoder(&state_->stream, filters);
    if (ret != LZMA_OK) {
        throw LzmaError(std::string("LZMA encoder: ") + Describe(ret));
    }
}

LzmaEncoder::~LzmaEncoder() = default;

void LzmaEncoder::Write(std::span<const std::uint8_t> data) {
    if (state_->finished) {
        throw LzmaError("LZMA encoder: written after the end of the stream");
    }
    // The stream points straight into the caller's data. That is enough because Run returns
    // normally only when all of it has been taken.
    state_->stream.next_in = data.data();
    state_->stream.avail_in = data.size();
    state_->Run(LZMA_RUN);
}

void LzmaEncoder::Finish() {
    if (state_->finished) {
        return;
    }
    state_->stream.next_in = nullptr;
    state_->stream.avail_in = 0;
    state_->Run(LZMA_FINISH);
    // Set only after Run has succeeded; from then on Write throws and another Finish does nothing.
    state_->finished = true;
}

} // namespace pv

/*
 * Computes MD5 over memory or a file and turns the 16 bytes into the digest text that the updater
 * compares. Bytes enter through Update, which gathers them into 64-byte blocks and hands each full
 * block to Transform; Transform folds it into the four state words. Final pads the message,
 * appends its length and reads the state out, so it comes after the last Update and once per
 * context. Md5TextOf and GetFileMd5 both follow this path and end in Md5Text.
 */
#include "updater/engine/digest.h"

#include "platform/win32/kernel/files.h"

#include <cstring>

namespace {

// n must lie between 1 and 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit value. The rotations used below run from 4 to 23.
constexpr std::uint32_t Rotl(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Each round adds its message word and constant first: they do not wait on the chain of
// steps, so only the round function itself lies on it.
struct F {
    static std::uint32_t Add(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        // Picks the bit of c where b has a 1 and the bit of d where it has a 0, without needing
        // ~b.
        return a + (d ^ (b & (c ^ d)));
    }
};
// (b & d) | (c & ~d) as two sums: c & ~d does not wait on b, the result of the step before.
struct G {
    static std::uint32_t Add(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        // The two masked terms never have a 1 in the same place, so adding them carries nothing
        // and equals the OR.
        return a + (c & ~d) + (b & d);
    }
};
struct H {
    static std::uint32_t Add(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return a + (b ^ c ^ d);
    }
};
struct I {
    static std::uint32_t Add(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return a + (c ^ (b | ~d));
    }
};

// One MD5 step: only a changes. The callers rotate the four names from call to call, so the word
// just written is the next step's b. All sums wrap modulo 2^32, as MD5 requires.
template <typename Round>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                 std::uint32_t x, std::uint32_t t, int s) {
    a = b + Rotl(Round::Add(a + x + t, b, c, d), s);
}

// Built byte by byte, so the result depends neither on the host's byte order nor on p being
// aligned; Transform may be given any position inside the caller's data. Each byte is widened
// first, since shifting a plain int left by 24 could reach its sign bit.
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

} // namespace

Md5Context::Md5Context()
    : buffer_{}, count_{0, 0}, state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5Context::Update(const void* bytes, std::size_t count) {
    const auto* input = static_cast<const std::uint8_t*>(bytes);
    // The bytes already waiting in buffer_, 0 to 63, taken from the bit count before this call's
    // bytes are added to it.
    std::size_t index = (count_[0] >> 3) & 0x3F;

    // The low word takes count * 8 modulo 2^32, and a sum smaller than before means it wrapped.
    // The bits shifted out go to the high word through count >> 29: 0x20000000 bytes add 0 to the
    // low word and 1 to the high one.
    const std::uint32_t low = count_[0] + static_cast<std::uint32_t>(count << 3);
    if (low < count_[0]) {
        ++count_[1];
    }
    count_[0] = low;
    count_[1] += static_cast<std::uint32_t>(count >> 29);

    std::size_t i = 0;
    const std::size_t part = 64 - index;
    // With 60 bytes waiting and 100 arriving, 4 complete the buffer, one block is taken straight
    // from the input, and the last 32 are copied to the buffer's start. When the input does not
    // complete a block, i stays 0 and everything is appended at index.
    if (count >= part) {
        std::memcpy(&buffer_[index], input, part);
        Transform(buffer_);
        for (i = part; i + 63 < count; i += 64) {
            Transform(&input[i]);
        }
        index = 0;
    }
    std::memcpy(&buffer_[index], &input[i], count - i);
}

std::array<std::uint8_t, 16> Md5Context::Final() {
    // The length is saved before padding, because Update counts the padding bytes too.
    std::uint8_t bits[8];
    StoreLe32(bits, count_[0]);
    StoreLe32(bits + 4, count_[1]);

    static const std::uint8_t kPadding[64] = {0x80};
    const std::size_t index = (count_[0] >> 3) & 0x3F;
    // Padding is at least one byte and stops at 56 modulo 64, leaving room for the 8 length bytes:
    // index 55 takes 1 byte, index 56 takes 64. The length then completes the last block, so
    // nothing stays in the buffer.
    Update(kPadding, index < 56 ? 56 - index : 120 - index);
    Update(bits, 8);

    std::array<std::uint8_t, 16> digest;
    for (int i = 0; i < 4; ++i) {
        StoreLe32(&digest[4 * i], state_[i]);
    }
    return digest;
}

void Md5Context::Transform(const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = LoadLe32(block + 4 * i);
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

    Step<F>(a, b, c, d, x[0], 0xd76aa478, 7);
    Step<F>(d, a, b, c, x[1], 0xe8c7b756, 12);
    Step<F>(c, d, a, b, x[2], 0x242070db, 17);
    Step<F>(b, c, d, a, x[3], 0xc1bdceee, 22);
    Step<F>(a, b, c, d, x[4], 0xf57c0faf, 7);
    Step<F>(d, a, b, c, x[5], 0x4787c62a, 12);
    Step<F>(c, d, a, b, x[6], 0xa8304613, 17);
    Step<F>(b, c, d, a, x[7], 0xfd469501, 22);
    Step<F>(a, b, c, d, x[8], 0x698098d8, 7);
    Step<F>(d, a, b, c, x[9], 0x8b44f7af, 12);
    Step<F>(c, d, a, b, x[10], 0xffff5bb1, 17);
    Step<F>(b, c, d, a, x[11], 0x895cd7be, 22);
    Step<F>(a, b, c, d, x[12], 0x6b901122, 7);
    Step<F>(d, a, b, c, x[13], 0xfd987193, 12);
    Step<F>(c, d, a, b, x[14], 0xa679438e, 17);
    Step<F>(b, c, d, a, x[15], 0x49b40821, 22);

    // From here each round reads the same sixteen words in another order: the index advances by 5
    // modulo 16 in this round, by 3 in the next and by 7 in the last.
    Step<G>(a, b, c, d, x[1], 0xf61e2562, 5);
    Step<G>(d, a, b, c, x[6], 0xc040b340, 9);
    Step<G>(c, d, a, b, x[11], 0x265e5a51, 14);
    Step<G>(b, c, d, a, x[0], 0xe9b6c7aa, 20);
    Step<G>(a, b, c, d, x[5], 0xd62f105d, 5);
    Step<G>(d, a, b, c, x[10], 0x02441453, 9);
    Step<G>(c, d, a, b, x[15], 0xd8a1e681, 14);
    Step<G>(b, c, d, a, x[4], 0xe7d3fbc8, 20);
    Step<G>(a, b, c, d, x[9], 0x21e1cde6, 5);
    Step<G>(d, a, b, c, x[14], 0xc33707d6, 9);
    Step<G>(c, d, a, b, x[3], 0xf4d50d87, 14);
    Step<G>(b, c, d, a, x[8], 0x455a14ed, 20);
    Step<G>(a, b, c, d, x[13], 0xa9e3e905, 5);
    Step<G>(d, a, b, c, x[2], 0xfcefa3f8, 9);
    Step<G>(c, d, a, b, x[7], 0x676f02d9, 14);
    Step<G>(b, c, d, a, x[12], 0x8d2a4c8a, 20);

    Step<H>(a, b, c, d, x[5], 0xfffa3942, 4);
    Step<H>(d, a, b, c, x[8], 0x8771f681, 11);
    Step<H>(c, d, a, b, x[11], 0x6d9d6122, 16);
    Step<H>(b, c, d, a, x[14], 0xfde5380c, 23);
    Step<H>(a, b, c, d, x[1], 0xa4beea44, 4);
    Step<H>(d, a, b, c, x[4], 0x4bdecfa9, 11);
    Step<H>(c, d, a, b, x[7], 0xf6bb4b60, 16);
    Step<H>(b, c, d, a, x[10], 0xbebfbc70, 23);
    Step<H>(a, b, c, d, x[13], 0x289b7ec6, 4);
    Step<H>(d, a, b, c, x[0], 0xeaa127fa, 11);
    Step<H>(c, d, a, b, x[3], 0xd4ef3085, 16);
    Step<H>(b, c, d, a, x[6], 0x04881d05, 23);
    Step<H>(a, b, c, d, x[9], 0xd9d4d039, 4);
    Step<H>(d, a, b, c, x[12], 0xe6db99e5, 11);
    Step<H>(c, d, a, b, x[15], 0x1fa27cf8, 16);
    Step<H>(b, c, d, a, x[2], 0xc4ac5665, 23);

    Step<I>(a, b, c, d, x[0], 0xf4292244, 6);
    Step<I>(d, a, b, c, x[7], 0x432aff97, 10);
    Step<I>(c, d, a, b, x[14], 0xab9423a7, 15);
    Step<I>(b, c, d, a, x[5], 0xfc93a039, 21);
    Step<I>(a, b, c, d, x[12], 0x655b59c3, 6);
    Step<I>(d, a, b, c, x[3], 0x8f0ccc92, 10);
    Step<I>(c, d, a, b, x[10], 0xffeff47d, 15);
    Step<I>(b, c, d, a, x[1], 0x85845dd1, 21);
    Step<I>(a, b, c, d, x[8], 0x6fa87e4f, 6);
    Step<I>(d, a, b, c, x[15], 0xfe2ce6e0, 10);
    Step<I>(c, d, a, b, x[6], 0xa3014314, 15);
    Step<I>(b, c, d, a, x[13], 0x4e0811a1, 21);
    Step<I>(a, b, c, d, x[4], 0xf7537e82, 6);
    Step<I>(d, a, b, c, x[11], 0xbd3af235, 10);
    Step<I>(c, d, a, b, x[2], 0x2ad7d2bb, 15);
    Step<I>(b, c, d, a, x[9], 0xeb86d391, 21);

    // The block's result is added to the state it started from, which chains each block to those
    // before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

std::string Md5TextOf(std::string_view bytes) {
    Md5Context md5;
    md5.Update(bytes.data(), bytes.size());
    return Md5Text(md5.Final());
}

// Capitals are refused as well: digest texts are compared byte for byte, so an uppercase one could
// never match.
bool IsDigestText(std::string_view text) {
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string Md5Text(const std::array<std::uint8_t, 16>& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The high half of the byte comes first, and a leading zero is kept: 0x0a becomes "0a".
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return text;
}

std::string GetFileMd5(const std::string& path) {
    // Others may read the file meanwhile but not write it. On this platform that is an
    // advisory lock: it keeps out our own writers, not every process on the machine.
    CFile file(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
    Md5Context context;
    std::uint8_t buffer[1024];
    // A read of 0 bytes is the end of the file. An empty file never enters the loop and gets the
    // digest of no bytes, d41d8cd98f00b204e9800998ecf8427e.
    while (const UINT count = file.Read(buffer, sizeof buffer)) {
        context.Update(buffer, count);
    }
    const std::string text = Md5Text(context.Final());
    file.Close();
    return text;
}

/*
 * Converts text between GBK and UTF-8 with iconv. Both public functions pass their thread's own
 * converter to Convert, which copies pure ASCII straight through and otherwise runs iconv into a
 * buffer that grows until the result fits.
 */
#include "platform/base/text.h"

#include "platform/base/errors.h"

#include <cerrno>
#include <iconv.h>

namespace pv {
namespace {

// One converter per direction and thread, opened once: opening one costs more than a
// conversion of a file name.
class Converter {
public:
    // iconv_open takes the target first. A failure stays here as -1 until Convert reports it, so
    // ASCII text still passes without a converter.
    Converter(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string Convert(std::string_view in, const Converter& converter, const char* from,
                    const char* to) {
    // Both code pages write ASCII as ASCII.
    if (IsAscii(in))
        return std::string(in);
    iconv_t cd = converter.get();
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw TextError(std::string("no conversion from ") + from + " to " + to);
    // Puts the descriptor back in its initial state, whatever an earlier conversion that threw
    // left behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    std::size_t done = 0;
    for (;;) {
        // Worked out anew each round, since resize may move the buffer; done and src continue
        // where the last round stopped.
        char* dst = out.data() + done;
        std::size_t dst_left = out.size() - done;
        std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
        done = out.size() - dst_left;
        if (r != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // iconv leaves src at the sequence it could not convert: of 10 bytes with 7 left, the text
        // names byte 3.
        throw TextError(std::string("text is not valid ") + from + " at byte " +
                        std::to_string(in.size() - src_left));
    }
    out.resize(done);
    return out;
}

} // namespace

std::string GbkToUtf8(std::string_view gbk) {
    thread_local const Converter converter("GBK", "UTF-8");
    return Convert(gbk, converter, "GBK", "UTF-8");
}
std::string Utf8ToGbk(std::string_view utf8) {
    thread_local const Converter converter("UTF-8", "GBK");
    return Convert(utf8, converter, "UTF-8", "GBK");
}

} // namespace pv

// Ed25519 verification over libgcrypt, which the program loads as a DLL shipped beside it
// (libgcrypt-20.dll, libgpg-error-0.dll). Keys are made and manifests signed by the
// publisher, which runs on Linux only, so only verification is here.
#include "platform/services/signature.h"

#include <gcrypt.h>

#include <climits>
#include <memory>
#include <mutex>

namespace pv {
namespace {

struct SexpFree {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpFree>;

// Whether the library is usable; it must be set up once before its first use.
bool InitGcrypt() {
    static bool usable = false;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            return;
        // Nothing secret is ever held: verifying needs no locked memory.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        usable = true;
    });
    return usable;
}

Sexp Build(const char* format, auto... arguments) {
    gcry_sexp_t built = nullptr;
    if (gcry_sexp_build(&built, nullptr, format, arguments...) != 0)
        return nullptr;
    return Sexp(built);
}

} // namespace

bool Ed25519Verify(std::string_view public_raw, std::string_view message,
                   std::string_view signature) {
    if (public_raw.size() != 32 || signature.size() != 64 ||
        message.size() > static_cast<std::size_t>(INT_MAX) || !InitGcrypt())
        return false;
    Sexp key =
        Build("(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32, public_raw.data());
    Sexp sig =
        Build("(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32, signature.data() + 32);
    Sexp data = Build("(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data());
    if (!key || !sig || !data)
        return false;
    return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

} // namespace pv

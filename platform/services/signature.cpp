/*
 * Makes Ed25519 key pairs, signs with the PEM private key and verifies with the raw public key,
 * all through OpenSSL's EVP calls. Each call builds its own OpenSSL objects and keeps nothing
 * afterwards; smart pointers release them on every way out, including a throw. Generating and
 * signing report failure by exception, while verifying answers false.
 */
#include "platform/services/signature.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdexcept>

namespace pv {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

} // namespace

Ed25519KeyPair Ed25519Generate() {
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* raw = nullptr;
    // A null context is caught first, since the || chain stops there; raw is filled only by the
    // last call, and key then takes ownership of it.
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &raw) <= 0)
        throw std::runtime_error("cannot generate an Ed25519 key");
    Pkey key(raw);

    Ed25519KeyPair pair;
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // The null cipher and passphrase arguments leave the PEM unencrypted, so whoever holds the
    // text holds the key.
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot encode the Ed25519 private key");
    char* data = nullptr;
    // data points into the BIO's own buffer and has no terminator promised, so the text is copied
    // by length while bio is still alive.
    long len = BIO_get_mem_data(bio.get(), &data);
    pair.private_pem.assign(data, static_cast<std::size_t>(len));

    // Goes in as the room available and comes back as the bytes written, hence the second check
    // against 32.
    std::size_t pub_len = 32;
    pair.public_raw.resize(pub_len);
    if (EVP_PKEY_get_raw_public_key(
            key.get(), reinterpret_cast<unsigned char*>(pair.public_raw.data()), &pub_len) != 1 ||
        pub_len != 32)
        throw std::runtime_error("cannot read the Ed25519 public key");
    return pair;
}

std::string Ed25519Sign(std::string_view private_pem, std::string_view message) {
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(private_pem.data(), static_cast<int>(private_pem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // PEM can hold other kinds of key, such as RSA, so the type is checked as well as the parse.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error("not an Ed25519 private key");
    std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
    std::string sig(64, '\0');
    std::size_t sig_len = sig.size();
    // Ed25519 does its own hashing: the digest argument stays null, and the message must go in as
    // one piece rather than through update calls.
    if (!md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &sig_len,
                       Bytes(message), message.size()) != 1 ||
        sig_len != 64)
        throw std::runtime_error("cannot sign with the Ed25519 key");
    return sig;
}

bool Ed25519Verify(std::string_view public_raw, std::string_view message,
                   std::string_view signature) {
    // Checked before OpenSSL sees the key, because the call below states a length of 32 whatever
    // the view really holds.
    if (public_raw.size() != 32 || signature.size() != 64)
        return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(public_raw), 32));
    std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
    if (!key || !md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Compare with 1 exactly: OpenSSL may answer a negative value on error, which would count as
    // true if used directly as a condition.
    return EVP_DigestVerify(md.get(), Bytes(signature), signature.size(), Bytes(message),
                            message.size()) == 1;
}

} // namespace pv

#pragma once
// Ed25519 signatures for published manifests, on OpenSSL (libgcrypt on Windows, which only
// verifies). Keys travel as text: the public key as standard base64 of its 32 raw bytes, the
// private key as a PKCS#8 PEM block.
#include <string>
#include <string_view>

namespace pv {

struct Ed25519KeyPair {
    std::string private_pem; // a secret: never print, log or store it anywhere but its file
    std::string public_raw;  // 32 bytes
};

// Generating and signing are the publisher's, which runs on Linux: Windows has neither.
Ed25519KeyPair Ed25519Generate();

// The 64-byte signature of message. Throws std::runtime_error on a key that is not an
// Ed25519 private key.
std::string Ed25519Sign(std::string_view private_pem, std::string_view message);

// True only for a 32-byte key, a 64-byte signature and a signature that verifies.
bool Ed25519Verify(std::string_view public_raw, std::string_view message,
                   std::string_view signature);

// Standard base64 with padding.
std::string Base64Encode(std::string_view bytes);
// Strict: only the standard alphabet, correct padding, a length that is a multiple of four;
// a single trailing line end ("\n" or "\r\n") is allowed. Returns false on anything else.
bool Base64Decode(std::string_view text, std::string& bytes);

} // namespace pv

#pragma once
// The publisher's Ed25519 key: made once with "keygen", kept by the operator, and used by
// "publish --sign" to sign each manifest, so that clients holding the public key take only
// manifests this key signed.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace publish {

// The key file is there already; keygen never replaces a key.
class KeyExists : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes a key pair, writes the private key to path (mode 0600, never over an existing file)
// and returns the public key as clients take it: the base64 text of its 32 bytes. Throws
// KeyExists, or std::runtime_error when the file cannot be written.
std::string WriteNewKey(const std::filesystem::path& path);

// The private key in path, checked to be one that signs. Throws std::runtime_error naming the
// file, never quoting it.
std::string ReadSigningKey(const std::filesystem::path& path);

// The text of NAME.xml.sig: the base64 of the 64-byte signature of bytes, and a line end.
std::string SignatureText(const std::string& private_key, const std::string& bytes);

} // namespace publish

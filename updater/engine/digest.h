#pragma once
// File contents are identified by their MD5 digest (RFC 1321) written as text: exactly 32
// lowercase hexadecimal digits. Every digest comparison in the updater compares such texts
// byte for byte, so this is the one place that produces them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Md5Context {
public:
    Md5Context();
    virtual ~Md5Context() = default;

    void Update(const void* bytes, std::size_t count);
    // The 16-byte digest; the context is spent afterwards.
    std::array<std::uint8_t, 16> Final();

private:
    void Transform(const std::uint8_t block[64]);

    std::uint8_t buffer_[64];
    std::uint32_t count_[2]; // bits processed, low word first
    std::uint32_t state_[4]; // A, B, C, D
};

// The digest as text: each byte as two lowercase hexadecimal digits, nothing else.
std::string Md5Text(const std::array<std::uint8_t, 16>& digest);

// The digest text of bytes in memory.
std::string Md5TextOf(std::string_view bytes);

// True when text is a digest text as Md5Text writes it.
bool IsDigestText(std::string_view text);

// The digest text of a whole file, read in 1024-byte pieces, so memory stays the same for any
// file size. The path is narrow text. Throws pv::FileError naming the file and the cause when
// it cannot be opened or read.
std::string GetFileMd5(const std::string& path);

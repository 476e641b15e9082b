#pragma once
// What a signed manifest says of which it is and when it was made, inside the bytes its
// signature covers: its name, a serial number that each publish raises by one, and an optional
// expiry. They are attributes of the root element, which an updater that does not know them
// passes over:
//
//   <manifest name="Quenloft" serial="6" expires="2026-12-25T04:00:00Z">
//
// The name keeps one signed manifest of a tree from being served at another's address (the
// game's files installed as the lobby's, its serial remembered for the lobby). A serial lets
// the updater refuse an older signed manifest than one it took (a rollback), and an expiry
// keeps a manifest that stopped changing from being served for ever (a freeze). What the
// updater remembers of the serials it took is its own (updater/engine/manifest_stamp.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pv {
class XmlDocument;
}

inline constexpr char kNameAttribute[] = "name";
inline constexpr char kSerialAttribute[] = "serial";
inline constexpr char kExpiresAttribute[] = "expires";

struct ManifestStamp {
    std::uint64_t serial = 0; // 0 when the manifest has none
    // Seconds since 1970 (UTC), none when it never expires. Nanoseconds would end in 2262, long
    // before the last time the text can say.
    std::optional<std::int64_t> expires;
    // The name it was published under; none from a publisher before names.
    std::optional<std::string> name;
};

// Why a stamp does not read. A serial of digits beyond the largest one is told apart: the
// publisher refuses to count on from it, where it fails on a manifest it cannot read.
enum class StampFault { None, Unreadable, SerialTooLarge };

struct StampReading {
    ManifestStamp stamp;
    StampFault fault = StampFault::None;
    std::string why; // empty when the stamp read
};

// The stamp of a parsed manifest: a serial of decimal digits up to the largest 64-bit one, an
// expiry as UtcTimeText writes it.
StampReading ReadManifestStamp(const pv::XmlDocument& document);

// "YYYY-MM-DDTHH:MM:SSZ" for a time in seconds since 1970 from 1970 to the end of 9999, and
// back; false for any other text.
inline constexpr std::int64_t kLastUtcTime = 253402300799; // 9999-12-31T23:59:59Z
std::string UtcTimeText(std::int64_t seconds);
bool ParseUtcTime(std::string_view text, std::int64_t& seconds);

#pragma once
// What a signed manifest says of which it is and when it was made, inside the bytes its
// signature covers: its name, a serial number that each publish raises by one, and an optional
// expiry. They are attributes of the root element, which an updater that does not know them
// passes over:
//
//   <manifest name="Quenloft" serial="6" expires="2026-12-25T04:00:00Z">
//
// The name keeps one signed manifest of a tree from being served at another's address (the
// game's files installed as the lobby's, its serial remembered for the lobby). The updater
// remembers, per manifest name, the highest serial it has taken (SeenSerials), so that whoever
// answers for the server cannot hand it an older signed manifest again (a rollback), and an
// expiry keeps a manifest that stopped changing from being served for ever (a freeze).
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

// The highest serial taken for each manifest name, and whether one that was taken named
// itself, in a small file of the download folder. A missing or damaged file is one that has
// seen nothing.
class SeenSerials {
public:
    explicit SeenSerials(std::string path);
    // False when no manifest of the name was taken yet.
    bool Get(const std::string& name, std::uint64_t& serial) const;
    // Whether a manifest taken under name carried that name.
    bool Named(const std::string& name) const;
    // Remembers serial for name, and with named that the manifest carried it (which the name then
    // keeps), writing the file through a temporary name; false when it could not be written
    // (the next run then knows less, which refuses nothing it should take).
    bool Record(const std::string& name, std::uint64_t serial, bool named);

    static constexpr char kFileName[] = "ManifestSerials.dat";

private:
    template <class Visit> void ForEachLine(Visit visit) const;

    std::string path_;
    std::string text_; // the lines read, without the last one
};

#include "updater/engine/check/manifest_stamp.h"

#include "platform/base/errors.h"
#include "platform/services/xml.h"
#include "platform/win32/kernel/files.h"
#include "updater/engine/decimal.h"
#include "updater/engine/plan/digest.h"
#include "updater/engine/whole_file.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr char kMagic[] = "PelluvarManifestSerials 1\n";
// The first word of a line that says a name's manifest carried it: no serial, so that an updater
// before names passes over the line.
constexpr std::string_view kNamedWord = "named";

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A field of a time's text, at the places the text's form gives it.
bool ParseField(std::string_view text, std::uint64_t& value) {
    return ReadDecimal(text, 9999, value) == Decimal::Read;
}

} // namespace

std::string UtcTimeText(std::int64_t seconds) {
    std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    const std::int64_t in_day = seconds - days * 86400;
    // The inverse of DaysFromCivil.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(y), m, d, static_cast<long long>(in_day / 3600),
                  static_cast<long long>(in_day / 60 % 60), static_cast<long long>(in_day % 60));
    return text;
}

bool ParseUtcTime(std::string_view text, std::int64_t& seconds) {
    // Exactly the form UtcTimeText writes: nothing else is a publisher's.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return false;
    std::uint64_t y, mo, d, h, mi, s;
    if (!ParseField(text.substr(0, 4), y) || !ParseField(text.substr(5, 2), mo) ||
        !ParseField(text.substr(8, 2), d) || !ParseField(text.substr(11, 2), h) ||
        !ParseField(text.substr(14, 2), mi) || !ParseField(text.substr(17, 2), s))
        return false;
    static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || s > 59)
        return false;
    const std::int64_t days = DaysFromCivil(static_cast<std::int64_t>(y), static_cast<unsigned>(mo),
                                            static_cast<unsigned>(d));
    // 29 February of a year without one is 1 March, which the text would not have said.
    if (UtcTimeText(days * 86400).substr(0, 10) != text.substr(0, 10))
        return false;
    seconds = (days * 24 + static_cast<std::int64_t>(h)) * 3600 +
              static_cast<std::int64_t>(mi) * 60 + static_cast<std::int64_t>(s);
    return true;
}

StampReading ReadManifestStamp(const pv::XmlDocument& document) {
    StampReading reading;
    const std::vector<pv::XmlNode> roots = document.SelectNodes("/manifest");
    if (roots.empty())
        return reading;
    std::string text;
    try {
        if (roots.front().GetAttribute(kSerialAttribute, text)) {
            switch (ReadDecimal(text, UINT64_MAX, reading.stamp.serial)) {
            case Decimal::Read:
                break;
            case Decimal::NotANumber:
                reading.fault = StampFault::Unreadable;
                reading.why = "the manifest's serial is not a number: " + text;
                return reading;
            case Decimal::TooLarge:
                reading.fault = StampFault::SerialTooLarge;
                reading.why = "the manifest's serial is beyond the largest, " +
                              std::to_string(UINT64_MAX) + ": " + text;
                return reading;
            }
        }
        if (roots.front().GetAttribute(kNameAttribute, text))
            reading.stamp.name = text;
        std::int64_t expires = 0;
        if (roots.front().GetAttribute(kExpiresAttribute, text)) {
            if (!ParseUtcTime(text, expires)) {
                reading.fault = StampFault::Unreadable;
                reading.why = "the manifest's expiry is not a UTC time from 1970 to 9999: " + text;
                return reading;
            }
            reading.stamp.expires = expires;
        }
    } catch (const std::runtime_error& e) {
        // An attribute that is not code page 936 text.
        reading.fault = StampFault::Unreadable;
        reading.why = std::string("the manifest's stamp does not read: ") + e.what();
    }
    return reading;
}

SeenSerials::SeenSerials(std::string path) : path_(std::move(path)) {
    std::string text;
    if (!ReadWholeFile(path_, text))
        return;
    // The last line vouches for everything before it: a cut or changed file has seen nothing.
    const std::size_t last = text.rfind("end ");
    if (last == std::string::npos || text.compare(0, sizeof kMagic - 1, kMagic) != 0 ||
        text.compare(last, std::string::npos, "end " + Md5TextOf(text.substr(0, last)) + "\n") != 0)
        return;
    text_ = text.substr(0, last);
}

template <class Visit> void SeenSerials::ForEachLine(Visit visit) const {
    // One line a name, "<serial> <name>", after the first.
    std::size_t at = sizeof kMagic - 1;
    while (at < text_.size()) {
        const std::size_t end = text_.find('\n', at);
        if (end == std::string::npos)
            break;
        const std::string_view line(text_.data() + at, end - at);
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos)
            visit(line, line.substr(0, space), line.substr(space + 1));
        at = end + 1;
    }
}

bool SeenSerials::Get(const std::string& name, std::uint64_t& serial) const {
    // The last line of a name counts.
    bool found = false;
    ForEachLine([&](std::string_view, std::string_view number, std::string_view of) {
        std::uint64_t value = 0;
        if (of == name && ReadDecimal(number, UINT64_MAX, value) == Decimal::Read) {
            serial = value;
            found = true;
        }
    });
    return found;
}

bool SeenSerials::Named(const std::string& name) const {
    bool named = false;
    ForEachLine([&](std::string_view, std::string_view word, std::string_view of) {
        named = named || (word == kNamedWord && of == name);
    });
    return named;
}

bool SeenSerials::Record(const std::string& name, std::uint64_t serial, bool named) {
    if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
        return false;
    named = named || Named(name);
    // Rewritten with the lines of each name together, this one's last.
    std::string body = kMagic;
    ForEachLine([&](std::string_view line, std::string_view, std::string_view of) {
        if (of != name)
            body.append(line).append("\n");
    });
    body += std::to_string(serial) + " " + name + "\n";
    if (named)
        body.append(kNamedWord).append(" ").append(name).append("\n");
    const std::string text = body + "end " + Md5TextOf(body) + "\n";
    if (!ReplaceWholeFile(path_, text))
        return false;
    text_ = body;
    return true;
}

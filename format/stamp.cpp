/*
 * Reads the serial, name and expiry that a manifest carries on its root element, and converts
 * times between seconds since 1970 and their UTC text. ReadManifestStamp hands the expiry to
 * ParseUtcTime, which computes the day with DaysFromCivil and formats it again with UtcTimeText to
 * catch dates that do not exist. The two calendar conversions must therefore stay exact inverses.
 */
#include "format/stamp.h"

#include "format/decimal.h"
#include "format/manifest.h"
#include "platform/services/xml.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, so that a leap day is the last day
    // of its year and shifts no month after it.
    y -= m <= 2;
    // Division truncates towards zero, so a negative year is moved down first: -1 becomes -400 and
    // falls in era -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year from 1 March, whose months run in groups of 153 days for five: 1 April gives
    // (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and
    // 1970-01-01. That date gives era 4 and day 135080 in it: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A field of a time's text, at the places the text's form gives it.
bool ParseField(std::string_view text, std::uint64_t& value) {
    return ReadDecimal(text, 9999, value) == Decimal::Read;
}

} // namespace

std::string UtcTimeText(std::int64_t seconds) {
    // Rounds down for times before 1970 too: -1 is day -1 with 86399 seconds in it, 23:59:59.
    std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    const std::int64_t in_day = seconds - days * 86400;
    // The inverse of DaysFromCivil.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399 and not a year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Months counted from March go back to calendar ones: 10 and 11 are January and February,
    // which belong to the next year, hence the one added below.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(y), m, d, static_cast<long long>(in_day / 3600),
                  static_cast<long long>(in_day / 60 % 60), static_cast<long long>(in_day % 60));
    return text;
}

// Sets seconds only on success.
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
    // The month is tested before it indexes kDays. February passes with 29 days in any year here;
    // the comparison below settles the leap years.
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

// An attribute that is absent leaves its field at its default and is no fault. Reading stops at
// the first fault, so the fields read before it stay filled: a bad expiry comes back with the
// serial and name set.
StampReading ReadManifestStamp(const pv::XmlDocument& document) {
    StampReading reading;
    const std::vector<pv::XmlNode> roots = document.SelectNodes(kManifestRootPath);
    if (roots.empty())
        return reading;
    std::string text;
    try {
        if (roots.front().GetAttribute(kSerialAttribute, text)) {
            // A number too large is told apart from text that is no number, since its digits are
            // well formed: 18446744073709551616 is the first such serial.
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
        // Parsed into a local, so that the stamp takes an expiry only once it has been read whole.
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

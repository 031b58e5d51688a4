/*
 * Turns a SAME header text into a Message, or into a std::string that says why it was refused.
 * parseHeader trims the text, cuts it at the first '+', splits both halves at '-', then checks the
 * fields and stops at the first that fails. The header carries a day of the year but no year, so
 * the caller's clock chooses among three candidate years. The helpers keep no state, but number
 * relies on digits having passed the same text first.
 */
#include "pkg/decoders/same/Header.hpp"

#include <cctype>
#include <cstdlib>
#include <limits>
#include <optional>

#include "pkg/plugin/Text.hpp"

namespace corvane::tools::same {

namespace {

using namespace std::chrono;

constexpr std::int64_t kMinuteNs = 60'000'000'000;

// Looked up by exact match in parseHeader. A code that is not listed is no error: it serves as its
// own name. Keep the codes unique, since the lookup runs to the end and a later duplicate would
// win.
const std::pair<const char*, const char*> kEventNames[] = {
    {"EAN", "Emergency Action Notification"},
    {"EAT", "Emergency Action Termination"},
    {"NIC", "National Information Center"},
    {"NPT", "National Periodic Test"},
    {"RMT", "Required Monthly Test"},
    {"RWT", "Required Weekly Test"},
    {"TOR", "Tornado Warning"},
    {"SVR", "Severe Thunderstorm Warning"},
    {"FFW", "Flash Flood Warning"},
    {"FLW", "Flood Warning"},
    {"SVW", "Severe Weather Warning"},
    {"SMW", "Special Marine Warning"},
    {"BZW", "Blizzard Warning"},
    {"WSW", "Winter Storm Warning"},
    {"HWW", "High Wind Warning"},
    {"HUW", "Hurricane Warning"},
    {"TRW", "Tropical Storm Warning"},
    {"TSW", "Tsunami Warning"},
    {"EWW", "Extreme Wind Warning"},
    {"DSW", "Dust Storm Warning"},
    {"FRW", "Fire Warning"},
    {"AVW", "Avalanche Warning"},
    {"CDW", "Civil Danger Warning"},
    {"CEM", "Civil Emergency Message"},
    {"EQW", "Earthquake Warning"},
    {"EVI", "Evacuation Immediate"},
    {"HMW", "Hazardous Materials Warning"},
    {"LEW", "Law Enforcement Warning"},
    {"NUW", "Nuclear Power Plant Warning"},
    {"RHW", "Radiological Hazard Warning"},
    {"SPW", "Shelter in Place Warning"},
    {"VOW", "Volcano Warning"},
    {"LAE", "Local Area Emergency"},
    {"TOE", "911 Telephone Outage Emergency"},
    {"TOA", "Tornado Watch"},
    {"SVA", "Severe Thunderstorm Watch"},
    {"FFA", "Flash Flood Watch"},
    {"FLA", "Flood Watch"},
    {"HUA", "Hurricane Watch"},
    {"TRA", "Tropical Storm Watch"},
    {"TSA", "Tsunami Watch"},
    {"WSA", "Winter Storm Watch"},
    {"BZA", "Blizzard Watch"},
    {"FFS", "Flash Flood Statement"},
    {"FLS", "Flood Statement"},
    {"SVS", "Severe Weather Statement"},
    {"SPS", "Special Weather Statement"},
    {"HLS", "Hurricane Statement"},
    {"ADR", "Administrative Message"},
    {"AVA", "Avalanche Watch"},
    {"CAE", "Child Abduction Emergency"},
};

// Exact length and plain ASCII digits, so a sign, a space or a missing character fails. This is
// what lets the fixed substr offsets and number in parseHeader go without checks of their own.
bool digits(std::string_view s, std::size_t n) {
    if (s.size() != n) {
        return false;
    }
    for (const char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Checks neither for other characters nor for overflow: parseHeader passes it at most three
// characters, which digits has already accepted.
int number(std::string_view s) {
    int v = 0;
    for (const char c : s) {
        v = v * 10 + (c - '0');
    }
    return v;
}

// Gives at most `most` pieces, the last keeping any further separators: "0015-0100000-A-B" with 3
// gives "0015", "0100000" and "A-B". There is always at least one piece, empty for an empty text.
// The views point into the text behind `s` and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char by, std::size_t most) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < most) {
        const auto at = s.find(by);
        if (at == std::string_view::npos) {
            break;
        }
        out.push_back(s.substr(0, at));
        s.remove_prefix(at + 1);
    }
    out.push_back(s);
    return out;
}

// The member pointer picks the Location field, so both lists share one loop and keep the order of
// the header. No locations give "".
std::string joined(const std::vector<Location>& locations, std::string Location::*member) {
    std::string out;
    for (const auto& l : locations) {
        if (!out.empty()) {
            out += ',';
        }
        out += l.*member;
    }
    return out;
}

// Midnight UTC on 1 January. A 64-bit count of nanoseconds reaches about 292 years either side of
// 1970.
std::int64_t yearStartNs(int year) {
    const sys_days day{std::chrono::year{year} / January / 1};
    return duration_cast<nanoseconds>(day.time_since_epoch()).count();
}

} // namespace

std::string Message::fipsList() const {
    return joined(locations, &Location::fips);
}

std::string Message::rawList() const {
    return joined(locations, &Location::raw);
}

std::variant<Message, std::string> parseHeader(std::string_view header, std::int64_t nowNs) {
    Message m;
    m.header = std::string(header);
    std::string_view h = header;
    // The cast matters: isspace is undefined for negative values, which a received byte above 127
    // has where char is signed.
    while (!h.empty() && std::isspace(static_cast<unsigned char>(h.front()))) {
        h.remove_prefix(1);
    }
    while (!h.empty() && std::isspace(static_cast<unsigned char>(h.back()))) {
        h.remove_suffix(1);
    }
    // The closing dash has to go before the split, because the last field keeps leftover dashes
    // and the callsign would read "KXXX/NWS-".
    if (!h.empty() && h.back() == '-') {
        h.remove_suffix(1);
    }
    if (h.substr(0, 5) != "ZCZC-") {
        return std::string("same: header does not start with ZCZC-");
    }
    const auto plus = h.find('+');
    if (plus == std::string_view::npos) {
        return std::string("same: header has no + before the purge time");
    }
    // Piece 0 is "ZCZC" itself, followed by the originator, the event and one or more locations,
    // hence the minimum of four.
    const auto before = split(h.substr(0, plus), '-', std::numeric_limits<std::size_t>::max());
    if (before.size() < 4) {
        return "same: header has " + std::to_string(before.size()) + " fields before +, want at least 4";
    }
    // The limit of 3 lets a callsign contain dashes of its own.
    const auto after = split(h.substr(plus + 1), '-', 3);
    if (after.size() != 3) {
        return "same: header has " + std::to_string(after.size()) + " fields after +, want 3";
    }
    m.org = plugin::latin1Repaired(before[1]);
    m.event = plugin::latin1Repaired(before[2]);
    m.purge = std::string(after[0]);
    m.issued = std::string(after[1]);
    m.callsign = plugin::latin1Repaired(after[2]);
    m.eventName = m.event;
    for (const auto& [code, name] : kEventNames) {
        if (m.event == code) {
            m.eventName = name;
        }
    }
    // "024031" becomes raw "024031", part "0" and fips "24031". One bad code refuses the whole
    // header.
    for (std::size_t i = 3; i < before.size(); ++i) {
        if (!digits(before[i], 6)) {
            return "same: location code " + plugin::quoted(plugin::latin1Repaired(before[i])) +
                   " is not six digits";
        }
        m.locations.push_back(
            {std::string(before[i]), std::string(before[i].substr(0, 1)), std::string(before[i].substr(1))});
    }
    if (m.locations.empty()) {
        return std::string("same: header carries no location codes");
    }
    // Both digit checks must come before the substr and number calls below, which assume seven and
    // four digits.
    if (!digits(m.issued, 7)) {
        return "same: issue time " + plugin::quoted(plugin::latin1Repaired(m.issued)) + " is not JJJHHMM";
    }
    if (!digits(m.purge, 4)) {
        return "same: purge time " + plugin::quoted(plugin::latin1Repaired(m.purge)) + " is not HHMM";
    }
    const int day = number(m.issued.substr(0, 3));
    const int hour = number(m.issued.substr(3, 2));
    const int minute = number(m.issued.substr(5, 2));
    const int purgeHours = number(m.purge.substr(0, 2));
    const int purgeMinutes = number(m.purge.substr(2, 2));
    // Digits carry no sign, so only the upper limits need a test. The day waits until a year's
    // length is known.
    if (hour > 23 || minute > 59 || purgeHours > 23 || purgeMinutes > 59) {
        return "same: time out of range in " + plugin::quoted(m.issued + "+" + m.purge);
    }
    // An alert issued on 31 December and heard after New Year belongs to the old year.
    const auto now = sys_days(floor<days>(sys_time<nanoseconds>(nanoseconds(nowNs))));
    const int thisYear = static_cast<int>(year_month_day(now).year());
    std::optional<std::int64_t> best;
    // For "3652359" heard at 00:05 on 1 January 2027, the 2026 candidate lies 6 minutes back and
    // the 2027 one almost a year ahead, so 2026 wins.
    for (const int y : {thisYear - 1, thisYear, thisYear + 1}) {
        const int length = std::chrono::year{y}.is_leap() ? 366 : 365;
        // Day 366 drops out of common years here, so it is accepted only when one of the three
        // candidates is a leap year.
        if (day < 1 || day > length) {
            continue;
        }
        // Day 105 at 17:00 is 104 * 1440 + 1020 = 150,780 minutes into the year. Day 1 adds
        // nothing, hence the day - 1.
        const std::int64_t start = yearStartNs(y) + ((day - 1) * 1440LL + hour * 60 + minute) * kMinuteNs;
        // The strict comparison leaves the earlier year in place on a tie.
        if (!best || std::llabs(start - nowNs) < std::llabs(*best - nowNs)) {
            best = start;
        }
    }
    if (!best) {
        return "same: issue day " + std::to_string(day) + " is not a day of the year";
    }
    m.startNs = *best;
    // The purge time is a length, not a time of day: "0030" ends the alert 30 minutes after its
    // issue, and "0000" makes the end equal the start.
    m.endNs = *best + (purgeHours * 60LL + purgeMinutes) * kMinuteNs;
    return m;
}

} // namespace corvane::tools::same

/*
 * Turns one AX.25 frame into an APRS record. parse(), at the end, checks the frame type, writes
 * the addresses and picks a Report method by the first byte of the information field. Report
 * writes straight into the record: objects and items pass their tail to positionReport(), which
 * hands the short form to compressed(), and position formats finish in finishComment(), where
 * altitude and weather are taken out of the free text. Input that fails a format's checks goes to
 * other(), which keeps it as a comment; fields written before that stay.
 */
#include "pkg/decoders/aprs/Parse.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/ax25/Frame.hpp"
#include "pkg/plugin/Text.hpp"

namespace corvane::tools::aprs {

namespace {

constexpr double kKnotKmh = 1.852;
constexpr double kMphKmh = 1.609344;
constexpr double kFootM = 0.3048;

using std::string_view;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// True for an empty string, so callers check the length first.
bool allDigits(string_view s) {
    for (const char c : s) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

// Removes spaces alone, at the end alone; trim() takes any ASCII white space from both ends.
string_view trimRight(string_view s) {
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

string_view trim(string_view s) {
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// A signed decimal integer and nothing else.
std::optional<long long> integer(string_view s) {
    // std::from_chars takes a minus but no plus, so the plus is removed here; without the second
    // check "+-5" would then read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') {
            return std::nullopt;
        }
    }
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Stopping before the end means trailing characters, so "12 " is refused, as is a number too
    // large for the type.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) {
        return std::nullopt;
    }
    return v;
}

// Decimal digits with an optional sign, fraction and exponent.
std::optional<double> number(string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    // std::from_chars would also accept words such as "inf" and "nan"; this keeps them out.
    for (const char c : s) {
        if (!(isDigit(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
            return std::nullopt;
        }
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) {
        return std::nullopt;
    }
    return v;
}

// Most significant digit first, with "!" as 0 and "{" as 90: "#$" is 2 * 91 + 3 = 185.
double base91(string_view s) {
    double v = 0;
    for (const char c : s) {
        v = v * 91 + (static_cast<unsigned char>(c) - 33);
    }
    return v;
}

// Holds a reference, not a copy: the record must outlive the Report. Writing a field name twice
// keeps the later value.
class Report {
public:
    explicit Report(v1::DecodeRecord& r) : r_(r) {}

    void kind(string_view k) { r_.set_kind(std::string(k)); }
    string_view kind() const { return r_.kind(); }
    void text(const std::string& name, string_view v) {
        (*r_.mutable_fields())[name].set_text(plugin::latin1Repaired(v));
    }
    void num(const std::string& name, double v) { (*r_.mutable_fields())[name].set_number(v); }
    void flag(const std::string& name, bool v) { (*r_.mutable_fields())[name].set_flag(v); }
    // mutable_position() creates the submessage, after which hasPosition() is true. altitude()
    // creates it too, so it must not be called for a record that has no coordinates.
    void position(double lat, double lon) {
        r_.mutable_position()->set_latitude(lat);
        r_.mutable_position()->set_longitude(lon);
    }
    bool hasPosition() const { return r_.has_position(); }
    void altitude(double m) { r_.mutable_position()->set_altitude_m(m); }
    // Replaces whatever kind was set before, which callers use to tell success from failure.
    void other(string_view comment) {
        kind("other");
        text("comment", comment);
    }

    void positionReport(string_view p);
    void compressed(string_view p);
    void micE(string_view m, string_view dest);
    void object(string_view o);
    void item(string_view t);
    void positionlessWeather(string_view w);
    void message(string_view m);
    void telemetry(string_view t);
    void status(string_view s);
    void finishComment(string_view c, bool weather);
    std::string weatherFields(string_view c);

private:
    v1::DecodeRecord& r_;
};

// Degrees and minutes with position ambiguity: trailing spaces in the minutes read as "5".
std::optional<double> coordinate(string_view s, std::size_t degreeDigits, char positive, char negative) {
    // The length is the degree digits, "mm.hh" and the hemisphere letter: "5130.25N" is 51 + 30.25
    // / 60, about 51.504 degrees.
    if (s.size() != degreeDigits + 6 || s[degreeDigits + 2] != '.') {
        return std::nullopt;
    }
    const auto degrees = integer(s.substr(0, degreeDigits));
    if (!degrees) {
        return std::nullopt;
    }
    // The four minute digits without the point. "5130.  N" becomes 3, 0, 5, 5 and reads as 30.55
    // minutes, near the middle of the range left open.
    std::string minutes = {s[degreeDigits], s[degreeDigits + 1], s[degreeDigits + 3], s[degreeDigits + 4]};
    std::size_t digits = minutes.size();
    while (digits > 0 && minutes[digits - 1] == ' ') {
        minutes[--digits] = '5';
    }
    // Only trailing spaces were replaced, so a space before a digit is refused here.
    if (!allDigits(string_view(minutes).substr(0, digits))) {
        return std::nullopt;
    }
    const double value =
        static_cast<double>(*degrees) + ((minutes[0] - '0') * 10 + (minutes[1] - '0') +
                                         ((minutes[2] - '0') * 10 + (minutes[3] - '0')) / 100.0) /
                                            60;
    const char h = s.back();
    // The hemisphere letter may be lower case.
    if (h == positive || h == positive + ('a' - 'A')) {
        return value;
    }
    if (h == negative || h == negative + ('a' - 'A')) {
        return -value;
    }
    return std::nullopt;
}

std::optional<double> latitude(string_view s) {
    return coordinate(s, 2, 'N', 'S');
}
std::optional<double> longitude(string_view s) {
    return coordinate(s, 3, 'E', 'W');
}

void Report::positionReport(string_view p) {
    kind("position");
    if (p.empty()) {
        other("");
        return;
    }
    const char first = p[0];
    // A symbol table character here means the compressed form; the plain form starts with a digit
    // of the latitude. Compressed reports need 13 bytes: table, four for each coordinate, symbol
    // code and three more.
    if (first == '/' || first == '\\' || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'j')) {
        if (p.size() >= 13) {
            compressed(p);
        } else {
            other(p);
        }
        return;
    }
    // Index 18, the symbol code, must exist: 8 characters of latitude, the table, 9 of longitude
    // and the code.
    if (p.size() <= 18) {
        other(p);
        return;
    }
    const auto lat = latitude(p.substr(0, 8));
    const auto lon = longitude(p.substr(9, 9));
    if (!lat || !lon) {
        other(p);
        return;
    }
    position(*lat, *lon);
    text("symbol", std::string{p[8], p[18]});
    const bool weather = p[18] == '_';
    string_view rest = p.substr(19);
    // An optional "ddd/sss" follows the symbol. For a weather station it is wind in miles per
    // hour, otherwise course and knots: "090/010" gives 16.1 or 18.5 km/h. The digit checks
    // guarantee that integer() returns a value.
    if (rest.size() > 6 && rest[3] == '/' && allDigits(rest.substr(0, 3)) && allDigits(rest.substr(4, 3))) {
        const double direction = static_cast<double>(*integer(rest.substr(0, 3)));
        const double speed = static_cast<double>(*integer(rest.substr(4, 3)));
        if (weather) {
            num("wind_dir_deg", direction);
            num("wind_kmh", speed * kMphKmh);
        } else {
            num("course_deg", direction);
            num("speed_kmh", speed * kKnotKmh);
        }
        rest.remove_prefix(7);
    }
    finishComment(rest, weather);
}

void Report::compressed(string_view p) {
    // Four base-91 digits reach 68574960, which the divisors spread over about 180 and 360
    // degrees. "!!!!" is 0, giving latitude 90 or longitude -180.
    position(90 - base91(p.substr(1, 4)) / 380926, -180 + base91(p.substr(5, 4)) / 190463);
    text("symbol", std::string{p[0], p[9]});
    const auto c = static_cast<unsigned char>(p[10]);
    // The subtraction wraps in 8 bits, so a byte below 33 becomes a large number, not a negative
    // one.
    const auto s = static_cast<std::uint8_t>(static_cast<unsigned char>(p[11]) - 33);
    const auto t = static_cast<std::uint8_t>(static_cast<unsigned char>(p[12]) - 33);
    const auto c33 = static_cast<std::uint8_t>(c - 33);
    // A space means that the three bytes carry nothing; this has to be settled before the other
    // two are interpreted.
    if (c == ' ') {
    } else if (c == '{') {
        // The range grows by 8 % a step from 2 miles: s = 0 is 3.2 km.
        num("range_km", 2 * std::pow(1.08, s) * kMphKmh);
    } else if ((t & 0x18) != 0x10) {
        // These two bits of the last byte tell whether the first two hold an altitude or a course
        // and speed.
        if (c33 < 90) {
            // Course is in steps of 4 degrees, 89 being 356. The speed is 1.08^s - 1 knots, so s =
            // 0 is standing still and s = 10 about 2.1 km/h.
            num("course_deg", 4.0 * c33);
            num("speed_kmh", (std::pow(1.08, s) - 1) * kKnotKmh);
        }
    } else {
        // An exponential scale in feet: a value of 1000 is about 7.4 feet, or 2.2 m.
        altitude(kFootM * std::pow(1.002, base91(p.substr(10, 2))));
    }
    finishComment(p.substr(13), p[9] == '_');
}

// Mic-E splits the position: the six characters of the destination address hold the latitude, the
// message bits and three flags, and the information field holds longitude, speed, course and
// symbol.
void Report::micE(string_view m, string_view dest) {
    if (dest.size() < 6 || m.size() < 8) {
        other(m);
        return;
    }
    kind("position");
    std::string digits;
    int bits[3] = {0, 0, 0};
    bool custom = false;
    for (std::size_t i = 0; i < 6; ++i) {
        const char c = dest[i];
        char digit;
        int bit;
        // Each character gives a latitude digit, or a space for ambiguity, and a bit. "3", "D" and
        // "S" all mean the digit 3, with bit 0, bit 1 (custom) and bit 1 (standard).
        if (c >= '0' && c <= '9') {
            digit = c, bit = 0;
        } else if (c >= 'A' && c <= 'J') {
            digit = static_cast<char>('0' + (c - 'A')), bit = 1, custom = true;
        } else if (c == 'K') {
            digit = ' ', bit = 1, custom = true;
        } else if (c == 'L') {
            digit = ' ', bit = 0;
        } else if (c >= 'P' && c <= 'Y') {
            digit = static_cast<char>('0' + (c - 'P')), bit = 1;
        } else if (c == 'Z') {
            digit = ' ', bit = 1;
        } else {
            other(m);
            return;
        }
        digits += digit;
        // Only the first three characters carry message bits.
        if (i < 3) {
            bits[i] = bit;
        }
    }
    // Put back into "ddmm.hhN" so that latitude() handles the ambiguity spaces. The "N" is a
    // placeholder; the real hemisphere is applied below.
    const auto lat = latitude(digits.substr(0, 4) + "." + digits.substr(4, 2) + "N");
    if (!lat) {
        other(m);
        return;
    }
    // The same letter range serves three flags: north at index 3, 100 degrees more longitude at
    // index 4, west at index 5.
    const auto north = [&](std::size_t i) { return dest[i] >= 'P' && dest[i] <= 'Z'; };
    const auto b = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(m[i])); };
    int d = b(0) - 28;
    if (north(4)) {
        d += 100;
    }
    // Folds back two ranges used for other degrees: 182 stands for 102, and 195 for 5.
    if (d >= 180 && d <= 189) {
        d -= 80;
    } else if (d >= 190 && d <= 199) {
        d -= 190;
    }
    int minutes = b(1) - 28;
    // Minutes 0 to 9 are sent as 60 to 69: a byte of 93 is 65, so 5.
    if (b(1) >= 88) {
        minutes -= 60;
    }
    const int hundredths = b(2) - 28;
    double lon = d + (minutes + hundredths / 100.0) / 60;
    if (north(5)) {
        lon = -lon;
    }
    position(north(3) ? *lat : -*lat, lon);
    // Byte 3 holds the tens of the speed and byte 4 its units, together with the hundreds of the
    // course. Values 82 and 53 make 825, less the offset of 800: 25 knots.
    int speed = (b(3) - 28) * 10 + (b(4) - 28) / 10;
    if (speed >= 800) {
        speed -= 800;
    }
    num("speed_kmh", speed * kKnotKmh);
    // Byte 4 modulo 10 gives the hundreds: 7 and a last value of 51 make 751, less 400: 351
    // degrees.
    int course = (b(4) - 28) % 10 * 100 + b(5) - 28;
    if (course >= 400) {
        course -= 400;
    }
    num("course_deg", course);
    // The packet has the code before the table; the order is swapped to match the other formats.
    text("symbol", std::string{m[7], m[6]});
    const int code = bits[0] * 4 + bits[1] * 2 + bits[2];
    static constexpr const char* kStandard[] = {"emergency", "priority",   "special",  "committed",
                                                "returning", "in service", "en route", "off duty"};
    // Custom messages count the other way: code 7 is "custom 0".
    text("mic_e_message", custom ? "custom " + std::to_string(7 - code) : kStandard[code]);
    string_view rest = m.substr(8);
    // Three base-91 digits and "}" give metres above -10000, so 10061 means 61 m. "}" is no
    // base-91 digit, so its place is unambiguous.
    if (rest.find('}') == 3) {
        altitude(base91(rest.substr(0, 3)) - 10000);
        rest.remove_prefix(4);
    }
    finishComment(rest, m[6] == '_');
}

void Report::object(string_view o) {
    kind("object");
    // Guarantees that index 16, tested below for the time stamp, exists.
    if (o.size() <= 16) {
        other(o);
        return;
    }
    text("object_name", trimRight(o.substr(0, 9)));
    if (o[9] == '*') {
        flag("alive", true);
    } else if (o[9] == '_') {
        flag("alive", false);
    } else {
        other(o);
        return;
    }
    // A time stamp is six characters and one of these letters, at 10 to 16, so the position starts
    // at 17; without one it starts at 10.
    const bool stamped = o[16] == '/' || o[16] == 'h' || o[16] == 'z';
    positionReport(o.substr(stamped ? 17 : 10));
    // positionReport() has overwritten the kind. Only a plain position is turned back, so
    // "weather" and "other" survive.
    if (kind() == "position") {
        kind("object");
    }
}

void Report::item(string_view t) {
    kind("item");
    // An item's name has 3 to 9 characters and ends at the "!" or "_" that also says whether it is
    // live, hence the search over ten.
    const auto end = t.substr(0, 10).find_first_of("!_");
    if (end == string_view::npos || end < 3) {
        other(t);
        return;
    }
    text("object_name", t.substr(0, end));
    flag("alive", t[end] == '!');
    positionReport(t.substr(end + 1));
    if (kind() == "position") {
        kind("item");
    }
}

// Writes the fields it recognises and returns the remaining text, which the callers keep as the
// comment.
std::string Report::weatherFields(string_view c) {
    std::string left;
    for (std::size_t i = 0; i < c.size();) {
        const char key = c[i];
        std::size_t width = 0;
        if (string_view("csgtrpPSLl").find(key) != string_view::npos) {
            width = 3;
        } else if (key == 'h') {
            width = 2;
        } else if (key == 'b') {
            width = 5;
        }
        // An unknown letter, or a key with too few characters after it, is comment text; the scan
        // goes on with the next character.
        if (width == 0 || i + 1 + width > c.size()) {
            left += key;
            ++i;
            continue;
        }
        string_view value = c.substr(i + 1, width);
        // The fields stand together before the comment: a key letter whose characters are no
        // value (digits, spaces, a sign, dots for a missing one) starts the comment, which is
        // kept whole ("wx station" is not snowfall "tat" and "ion").
        if (value.find_first_not_of(" 0123456789.-") != string_view::npos) {
            left += c.substr(i);
            break;
        }
        // Moves past the field before reading it, so a missing value such as "..." is skipped and
        // does not reach the comment.
        i += 1 + width;
        while (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
        const auto n = integer(value);
        if (!n) {
            continue;
        }
        const double v = static_cast<double>(*n);
        switch (key) {
        case 'c':
            num("wind_dir_deg", v);
            break;
        case 's':
            num("wind_kmh", v * kMphKmh);
            break;
        case 'g':
            num("gust_kmh", v * kMphKmh);
            break;
        case 't':
            // Fahrenheit to Celsius: "t077" is 25.
            num("temp_c", 5 * (v - 32) / 9);
            break;
        case 'r':
            // Rain comes in hundredths of an inch: "r010" is 2.54 mm.
            num("rain_mm_1h", v * 0.254);
            break;
        case 'p':
            num("rain_mm_24h", v * 0.254);
            break;
        case 'P':
            num("rain_mm_midnight", v * 0.254);
            break;
        case 'S':
            num("snow_mm_24h", v * 25.4);
            break;
        case 'h':
            // Two digits cannot hold 100, so it is sent as "00".
            num("humidity_pct", *n == 0 ? 100 : v);
            break;
        case 'b':
            // Tenths of a hectopascal: "b10132" is 1013.2.
            num("pressure_hpa", v / 10);
            break;
        case 'L':
            num("luminosity_wm2", v);
            break;
        case 'l':
            // The lower-case key carries values from 1000 up: "l050" is 1050.
            num("luminosity_wm2", v + 1000);
            break;
        }
    }
    return std::string(trimRight(left));
}

void Report::finishComment(string_view c, bool weather) {
    std::string text(c);
    // "/A=" and six digits are an altitude in feet, anywhere in the comment: "/A=001000" is 304.8
    // m. All nine characters are cut out, even where there is no position to attach them to.
    const auto at = text.find("/A=");
    if (at != std::string::npos && at + 9 <= text.size() && allDigits(string_view(text).substr(at + 3, 6))) {
        if (hasPosition()) {
            altitude(static_cast<double>(*integer(string_view(text).substr(at + 3, 6))) * kFootM);
        }
        text.erase(at, 9);
    }
    if (weather) {
        text = weatherFields(text);
        // Set after the position was stored, so a weather station's report ends as "weather" and
        // not "position".
        kind("weather");
    }
    const auto rest = trimRight(text);
    if (!rest.empty()) {
        // The local string hides the method of the same name, hence the explicit this.
        this->text("comment", rest);
    }
}

void Report::positionlessWeather(string_view w) {
    kind("weather");
    // Eight leading digits are dropped first; left in, they would end up in the comment and hide a
    // wind group behind them.
    if (w.size() > 7 && allDigits(w.substr(0, 8))) {
        w.remove_prefix(8);
    }
    if (w.size() > 6 && w[3] == '/' && allDigits(w.substr(0, 3)) && allDigits(w.substr(4, 3))) {
        num("wind_dir_deg", static_cast<double>(*integer(w.substr(0, 3))));
        num("wind_kmh", static_cast<double>(*integer(w.substr(4, 3))) * kMphKmh);
        w.remove_prefix(7);
    }
    const auto left = weatherFields(w);
    if (!left.empty()) {
        text("comment", left);
    }
}

void Report::message(string_view m) {
    if (m.size() <= 9 || m[9] != ':') {
        // parse() has cut off the colon; it is put back so that the comment holds the whole
        // information field.
        other(":" + std::string(m));
        return;
    }
    kind("message");
    text("addressee", trimRight(m.substr(0, 9)));
    const string_view body = m.substr(10);
    if (body.size() > 2 && (body.substr(0, 3) == "ack" || body.substr(0, 3) == "rej")) {
        kind(body.substr(0, 3) == "ack" ? "ack" : "reject");
        text("msg_id", body.substr(3));
        return;
    }
    // The last brace counts, so one inside the text survives: "a{b{12" is the text "a{b" with id
    // "12".
    const auto brace = body.rfind('{');
    if (brace != string_view::npos) {
        text("msg_id", body.substr(brace + 1));
        text("text", body.substr(0, brace));
    } else {
        text("text", body);
    }
}

void Report::telemetry(string_view t) {
    std::vector<string_view> parts;
    // Empty parts are kept, so "1,,3" still has its 3 in the second channel.
    for (std::size_t start = 0;;) {
        const auto comma = t.find(',', start);
        parts.push_back(t.substr(start, comma == string_view::npos ? string_view::npos : comma - start));
        if (comma == string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (parts.size() < 2) {
        other("T#" + std::string(t));
        return;
    }
    kind("telemetry");
    text("seq", trim(parts[0]));
    for (std::size_t i = 1; i <= 5 && i < parts.size(); ++i) {
        // A channel that is no number is left out without renumbering the others.
        if (const auto v = number(trim(parts[i]))) {
            num("a" + std::to_string(i), *v);
        }
    }
    if (parts.size() >= 7) {
        const auto digital = trim(parts[6]);
        text("digital", digital.substr(0, digital.find(' ')));
    }
}

void Report::status(string_view s) {
    kind("status");
    // Drops a time stamp of six digits and "z".
    if (s.size() > 6 && s[6] == 'z' && allDigits(s.substr(0, 6))) {
        s.remove_prefix(7);
    }
    text("comment", trim(s));
}

} // namespace

std::optional<v1::DecodeRecord> parse(const ax25::Frame& frame) {
    // The mask ignores the poll/final bit, so 0x03 and 0x13 both count as an unnumbered
    // information frame; 0xf0 means no layer 3 protocol.
    if ((frame.control & 0xef) != 0x03 || frame.pid != 0xf0) {
        return std::nullopt;
    }
    v1::DecodeRecord record;
    record.set_protocol("aprs");
    record.set_device_id(plugin::latin1Repaired(frame.source.text()));
    record.set_raw(frame.raw);
    Report report(record);
    report.text("destination", frame.dest.text());
    if (!frame.path.empty()) {
        report.text("path", frame.pathString());
    }
    const string_view info = frame.info;
    if (info.empty()) {
        report.kind("other");
        return record;
    }
    const string_view s = info.substr(1);
    switch (info[0]) {
    case '!':
    case '=':
        report.positionReport(s);
        break;
    case '/':
    case '@':
        // Skips a seven-character time stamp. In a plain position without one, index 6 is a digit
        // of the minutes, so none of the three letters matches.
        report.positionReport(s.size() > 6 && (s[6] == '/' || s[6] == 'h' || s[6] == 'z') ? s.substr(7) : s);
        break;
    case ')':
        report.item(s);
        break;
    case ';':
        report.object(s);
        break;
    case ':':
        report.message(s);
        break;
    case '>':
        report.status(s);
        break;
    case 'T':
        if (info.substr(0, 2) == "T#") {
            report.telemetry(info.substr(2));
        } else {
            report.other(info);
        }
        break;
    case '_':
        report.positionlessWeather(s);
        break;
    case '\'':
    case '`':
    case 0x1c:
    case 0x1d:
        // The destination's call is passed along because Mic-E keeps its latitude there.
        report.micE(s, frame.dest.call);
        break;
    default:
        // Keeps the first byte too, since nothing has interpreted it.
        report.other(info);
    }
    return record;
}

} // namespace corvane::tools::aprs

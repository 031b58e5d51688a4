/*
 * Turns the text of a CSV memory list into bookmark rows, with a reason for each memory it has to
 * skip. CHIRP::parse maps the header names to column positions, then a short-lived MemoryReader
 * reads each record by column name. Only the frequency can refuse a memory; a mode, tone or duplex
 * that cannot be used leaves a warning on the row and a fallback or an empty value. Numbers go
 * through cNumber, whatever the locale.
 */
#include "CorvaneClient/Bands.hpp"
#include "CorvaneClient/CHIRP.hpp"
#include "CorvaneClient/CSV.hpp"
#include "CorvaneClient/DemodMode.hpp"
#include "CorvaneClient/TextCase.hpp"
#include "CorvaneClient/Tone.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <variant>

namespace corvane::app {

namespace {

using tools::bookmarks::trimWhiteSpace;

// Why a memory cannot become a row.
struct Reason {
    std::string sentence;
};

std::string quotedText(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A number as strtod reads it in the C locale, but through from_chars, so the process's locale (Qt
// sets the user's) cannot turn "146.52" into 146. An optional sign, then decimal digits with an
// exponent, 0x hexadecimal digits with a binary one, inf, infinity or nan; the whole text must read.
// Out of range gives what strtod gives: ±inf, or ±0 for an underflow.
std::optional<double> cNumber(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars accepts a minus of its own, so without this test "+-5" and "--5" would read as
    // numbers.
    if (s.empty() || s.front() == '+' || s.front() == '-') {
        return std::nullopt;
    }
    std::chars_format format = std::chars_format::general;
    char exponentMark = 'e';
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        // from_chars does not take the 0x prefix, so it is removed here. The test that follows
        // keeps "0x-1" and "0xinf" from reading once the prefix is gone.
        s.remove_prefix(2);
        if (s.empty() || !(std::isxdigit(static_cast<unsigned char>(s.front())) || s.front() == '.')) {
            return std::nullopt;
        }
        format = std::chars_format::hex;
        exponentMark = 'p';
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, format);
    // For a number out of range, from_chars still points past the text it matched, so trailing
    // characters are refused in that case too.
    if (end != s.data() + s.size()) {
        return std::nullopt;
    }
    // from_chars leaves value untouched when the number is out of range, so one is chosen from the
    // text: "1e999" gives infinity and "1e-999" gives 0.
    if (ec == std::errc::result_out_of_range) {
        const size_t mark = s.find_first_of(std::string{exponentMark, static_cast<char>(exponentMark - 32)});
        const bool smallExponent = mark != std::string_view::npos && mark + 1 < s.size() && s[mark + 1] == '-';
        const std::string_view whole = s.substr(0, std::min(s.find('.'), mark));
        const bool zeroWhole = whole.find_first_not_of('0') == std::string_view::npos;
        const bool underflow = smallExponent || (mark == std::string_view::npos && zeroWhole);
        value = underflow ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

struct FileMode {
    std::string_view text;
    v1::DemodMode mode;
    uint32_t bandwidthHz;
};

// The texts must be lower case, since readMode lower-cases the file's text before comparing. "fm"
// and "nfm" share a mode and differ only in bandwidth.
constexpr FileMode kFileModes[] = {
    {"fm", v1::NFM, 25000},  {"nfm", v1::NFM, 12500}, {"am", v1::AM, 10000}, {"wfm", v1::WFM, 200000},
    {"usb", v1::USB, 2800},  {"lsb", v1::LSB, 2800},  {"cw", v1::CW, 500},
};

// A text of code points, for padding a DCS code.
size_t codePoints(std::string_view text) {
    size_t n = 0;
    for (const char c : text) {
        // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one for each
        // code point.
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return n;
}

// Reads one record into a row. It keeps references to the column map and the record, so both must
// outlive it; the row it returns owns its texts.
class MemoryReader {
public:
    MemoryReader(const std::map<std::string, size_t>& columns, const CSVRecord& record)
        : columns_(columns), record_(record) {}

    // The row, or why there is none.
    std::variant<CHIRP::Row, Reason> read() const {
        const std::string frequencyText = column("frequency");
        const auto hz = frequency(frequencyText);
        if (const Reason* reason = std::get_if<Reason>(&hz)) {
            return *reason;
        }
        CHIRP::Row row;
        row.line = record_.line;
        // Must be set before readMode and readDuplex, which use row.hz to find the band and the
        // split offset.
        row.hz = std::get<uint64_t>(hz);
        row.name = column("name");
        row.note = column("comment");
        readMode(row);
        readTone(row);
        readDuplex(row);
        return row;
    }

private:
    // A column the header lacks and a record too short to reach it both read as an empty text.
    // Names are passed in lower case, as parse stores them.
    std::string column(const std::string& name) const {
        const auto it = columns_.find(name);
        if (it == columns_.end() || it->second >= record_.fields.size()) {
            return std::string();
        }
        return std::string(trimWhiteSpace(record_.fields[it->second]));
    }

    static std::variant<uint64_t, Reason> frequency(const std::string& text) {
        if (text.empty()) {
            return Reason{"frequency is blank"};
        }
        const auto mhz = cNumber(text);
        if (!mhz || !std::isfinite(*mhz)) {
            return Reason{"frequency " + quotedText(text) + " is not a number"};
        }
        if (*mhz <= 0) {
            return Reason{"frequency " + quotedText(text) + " is not above 0"};
        }
        // The text is in MHz. Rounding, not truncating, absorbs the error of the binary product,
        // so 446.00625 gives 446006250.
        const double hz = std::round(*mhz * 1e6);
        // The limit lies below 2^64, so the cast is defined. A finite but huge number whose
        // product overflows to infinity is also stopped here.
        if (!(hz < 1.8e19)) {
            return Reason{"frequency " + quotedText(text) + " is not a number"};
        }
        return static_cast<uint64_t>(hz);
    }

    void readMode(CHIRP::Row& row) const {
        const std::string text = column("mode");
        const std::string key = lowerCased(text);
        for (const FileMode& m : kFileModes) {
            if (key == m.text) {
                row.mode = m.mode;
                row.bandwidthHz = m.bandwidthHz;
                return;
            }
        }
        // An unknown or blank mode is guessed from the band that holds the frequency, or is NFM
        // outside every band. A band bandwidth of 0 means none is set, and the mode's default is
        // used.
        const Band* band = Bands::band(row.hz, Bands::builtIn());
        row.mode = band ? band->modeAt(row.hz) : v1::NFM;
        row.bandwidthHz = band && band->bandwidthHz != 0 ? band->bandwidthHz : DemodMode::defaultBandwidthHz(row.mode);
        row.modeFromBand = true;
        row.warnings.push_back("mode " + quotedText(text) + " is not one corv decodes; kept as " +
                               lowerCased(DemodMode::wireName(row.mode)) + ", " +
                               (band ? "the " + band->name + " band's default" : std::string("no band recognised")));
    }

    // The DCS text and how the file wrote it; none without a code.
    std::optional<std::pair<std::string, std::string>> dcs() const {
        std::string code = column("dtcscode");
        if (code.empty()) {
            return std::nullopt;
        }
        // Code "23" with polarity "RN" gives the tone "D023I" and, for the warning, "023 RN". Only
        // the first polarity letter counts, and anything but R, blank included, gives N.
        if (const size_t n = codePoints(code); n < 3) {
            code.insert(0, 3 - n, '0');
        }
        const std::string polarity = column("dtcspolarity");
        const char* sense = polarity.starts_with('R') ? "I" : "N";
        return std::pair("D" + code + sense, code + " " + polarity);
    }

    void readTone(CHIRP::Row& row) const {
        const std::string toneMode = column("tone");
        std::optional<std::pair<std::string, std::string>> tone; // text, as written
        auto fromRTone = [this] {
            const std::string t = column("rtonefreq");
            return std::pair(t, t);
        };
        // The names are matched with their case. Any other tone mode, blank included, leaves the
        // tone empty without a warning.
        if (toneMode == "Tone") {
            tone = fromRTone();
        } else if (toneMode == "TSQL") {
            const std::string t = column("ctonefreq");
            tone = std::pair(t, t);
        } else if (toneMode == "DTCS") {
            tone = dcs();
        } else if (toneMode == "Cross") {
            const std::string cross = column("crossmode");
            // Only the part before the arrow is used: "DTCS->Tone" takes the DCS code. Without an
            // arrow, find returns npos and substr keeps the whole text.
            const std::string first = cross.substr(0, cross.find("->"));
            if (first == "Tone") {
                tone = fromRTone();
            } else if (first == "DTCS") {
                tone = dcs();
            }
        }
        if (!tone) {
            return;
        }
        try {
            (void)Tone::parse(tone->first);
            row.tone = tone->first;
        } catch (const ToneError&) {
            row.warnings.push_back("tone " + quotedText(tone->second) + " is not a CTCSS tone or a DCS code; left empty");
        }
    }

    void readDuplex(CHIRP::Row& row) const {
        const std::string duplex = column("duplex");
        if (duplex.empty()) {
            return;
        }
        if (duplex == "off") {
            row.duplex = duplex;
            return;
        }
        if (duplex != "+" && duplex != "-" && duplex != "split") {
            row.warnings.push_back("duplex " + quotedText(duplex) + " is not one of +, -, split or off; left empty");
            return;
        }
        // The offset is checked before either field is set, so a duplex of +, - or split never
        // reaches the row without its offset. "off" needs none and has already returned.
        const std::string offsetText = column("offset");
        const auto offset = this->offset(offsetText, duplex, row.hz);
        if (!offset) {
            row.warnings.push_back("offset " + quotedText(offsetText) + " is not a number; duplex " + duplex +
                                   " left empty");
            return;
        }
        row.duplex = duplex;
        row.offsetHz = *offset;
    }

    // A split memory's offset column is its transmit frequency; one so far from the receive
    // frequency that the difference does not fit the offset is no offset either.
    static std::optional<int64_t> offset(const std::string& text, const std::string& duplex, uint64_t hz) {
        const auto mhz = cNumber(text);
        // 9.2e18 is just below the int64 maximum, so both the cast and the negation for "-" fit.
        if (!mhz || !std::isfinite(*mhz) || *mhz < 0 || !(*mhz * 1e6 < 9.2e18)) {
            return std::nullopt;
        }
        const auto value = static_cast<int64_t>(std::round(*mhz * 1e6));
        if (duplex == "+") {
            return value;
        }
        if (duplex == "-") {
            return -value;
        }
        // hz can be as large as 1.8e19, beyond int64, hence the 128-bit subtraction. For split,
        // receiving on 146.52 with 147.12 in the offset column gives 600000.
        const __int128 difference = static_cast<__int128>(value) - static_cast<__int128>(hz);
        // Only the lower end needs a test: value is already within int64, and subtracting an
        // unsigned hz can only lower it.
        if (difference < std::numeric_limits<int64_t>::min()) {
            return std::nullopt;
        }
        return static_cast<int64_t>(difference);
    }

    const std::map<std::string, size_t>& columns_;
    const CSVRecord& record_;
};

} // namespace

// Throws CHIRPError when the text has no records or its header has no frequency column. Problems
// in a single memory never throw from here; they end up in skipped or in the row's warnings.
CHIRP::Parsed CHIRP::parse(std::string_view text) {
    const std::vector<CSVRecord> records = CSV::records(text);
    if (records.empty()) {
        throw CHIRPError();
    }
    std::map<std::string, size_t> columns;
    const std::vector<std::string>& header = records.front().fields;
    for (size_t i = 0; i < header.size(); ++i) {
        std::string_view name = trimWhiteSpace(header[i]);
        // A UTF-8 byte order mark would otherwise become part of the first column's name, and that
        // column would not be found.
        if (name.starts_with("\xEF\xBB\xBF")) {
            name.remove_prefix(3);
        }
        // When two headers have the same name, the later column wins.
        columns[lowerCased(name)] = i;
    }
    if (!columns.contains("frequency")) {
        throw CHIRPError();
    }
    Parsed parsed;
    for (size_t r = 1; r < records.size(); ++r) {
        const CSVRecord& record = records[r];
        // A line holding just "" arrives as one empty field; it is passed over without being
        // reported as skipped.
        if (record.fields.size() == 1 && record.fields.front().empty()) {
            continue;
        }
        auto read = MemoryReader(columns, record).read();
        if (Row* row = std::get_if<Row>(&read)) {
            parsed.rows.push_back(std::move(*row));
        } else {
            parsed.skipped.push_back(Skipped{record.line, std::get<Reason>(read).sentence});
        }
    }
    return parsed;
}

} // namespace corvane::app

/*
 * Reads CSV text into rows that can become bookmarks. parse() maps the header to column positions
 * once, then hands each record to a MemoryReader, which returns either a row or the reason there
 * is none. Only the frequency can reject a record; a mode, tone or duplex that does not read is
 * replaced or left empty, with a warning on the row. Numbers go through cNumber(), and frequencies
 * and offsets are turned from megahertz into whole hertz.
 */
#include "CorvaneClient/Plan/Bands.hpp"
#include "CorvaneClient/Plan/CHIRP.hpp"
#include "CorvaneClient/Text/CSV.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "CorvaneClient/Text/TextCase.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"
#include "pkg/bookmarkfile/ToneText.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <variant>

namespace corvane::app {

namespace {

using tools::bookmarks::trimWhiteSpace;

// Why a memory cannot become a row.
struct Reason {
    std::string sentence;
};

// For messages only: a quote mark inside the text is not escaped.
std::string quotedText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return out;
}

// A number as strtod reads it in the C locale, but through from_chars, so the process's locale (Qt
// sets the user's) cannot turn "146.52" into 146. An optional sign, then decimal digits with an
// exponent, 0x hexadecimal digits with a binary one, inf, infinity or nan; the whole text must read.
// Out of range gives what strtod gives: ±inf, or ±0 for an underflow.
std::optional<double> cNumber(std::string_view s) {
    bool negative = false;
    // from_chars takes no leading plus, so the sign is read here and put back at the end.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // from_chars would accept a minus of its own, so a second sign, as in "+-5", is refused here.
    if (s.empty() || s.front() == '+' || s.front() == '-') {
        return std::nullopt;
    }
    std::chars_format format = std::chars_format::general;
    char exponentMark = 'e';
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        // The hex format of from_chars expects no 0x, so it is taken off. What follows must start
        // with a digit or a point, or "0x-1" and "0xinf" would read as numbers.
        s.remove_prefix(2);
        if (s.empty() || !(std::isxdigit(static_cast<unsigned char>(s.front())) || s.front() == '.')) {
            return std::nullopt;
        }
        format = std::chars_format::hex;
        exponentMark = 'p';
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, format);
    // Anything left over refuses the whole text: "146.52 MHz" is no number, not 146.52.
    if (end != s.data() + s.size()) {
        return std::nullopt;
    }
    // from_chars leaves the value alone when it is out of range and does not say which way, so the
    // text decides. "1e400" becomes infinity and "1e-400" becomes 0; without an exponent, a whole
    // part of nothing but zeros means too small. In hexadecimal e is a digit, so the mark looked
    // for is p.
    if (ec == std::errc::result_out_of_range) {
        const size_t mark = s.find_first_of(std::string{exponentMark, static_cast<char>(exponentMark - 32)});
        const bool smallExponent =
            mark != std::string_view::npos && mark + 1 < s.size() && s[mark + 1] == '-';
        const std::string_view whole = s.substr(0, std::min(s.find('.'), mark));
        const bool zeroWhole = whole.find_first_not_of('0') == std::string_view::npos;
        const bool underflow = smallExponent || (mark == std::string_view::npos && zeroWhole);
        value = underflow ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// A mode as the file spells it, with the demodulator and bandwidth it stands for.
struct FileMode {
    std::string_view text;
    v1::DemodMode mode;
    uint32_t bandwidthHz;
};

// The names must be in lower case, as sameModeName() folds only the file's text. "fm" and "nfm"
// give the same mode and differ just in bandwidth, 25000 against 12500 Hz.
constexpr FileMode kFileModes[] = {
    {"fm", v1::NFM, 25000}, {"nfm", v1::NFM, 12500}, {"am", v1::AM, 10000}, {"wfm", v1::WFM, 200000},
    {"usb", v1::USB, 2800}, {"lsb", v1::LSB, 2800},  {"cw", v1::CW, 500},
};

// ASCII folding is enough: no other character lower-cases into one of these names.
bool sameModeName(std::string_view text, std::string_view lowerName) {
    return text.size() == lowerName.size() &&
           std::equal(text.begin(), text.end(), lowerName.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

// The columns read, by their lower-cased header names.
enum class Column : size_t {
    frequency,
    mode,
    name,
    comment,
    tone,
    rtonefreq,
    ctonefreq,
    dtcscode,
    dtcspolarity,
    crossmode,
    duplex,
    offset
};
// Must equal the number of Column values, and the names below must keep their order: columnsOf()
// stores a position by place in the names, and column() looks it up by the enum's value.
constexpr size_t kColumns = 12;
constexpr std::array<std::string_view, kColumns> kColumnNames = {
    "frequency", "mode",     "name",         "comment",   "tone",   "rtonefreq",
    "ctonefreq", "dtcscode", "dtcspolarity", "crossmode", "duplex", "offset"};
// Larger than any index, so the bounds check in column() also covers a column the header lacks.
constexpr size_t kAbsent = std::numeric_limits<size_t>::max();
// Each column's field index in a record, or kAbsent.
using CsvColumns = std::array<size_t, kColumns>;

// A text of code points, for padding a DCS code.
size_t codePoints(std::string_view text) {
    size_t n = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte
        // letter counts once.
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return n;
}

bool toneReads(std::string_view text) {
    return tools::bookmarks::readTone(text).has_value();
}

// Reads one record. It borrows the columns and the fields, so both must outlive it; the row it
// returns holds its own strings.
class MemoryReader {
public:
    MemoryReader(const CsvColumns& columns, int line, std::span<const std::string> fields)
        : columns_(columns), line_(line), fields_(fields) {}

    // The row, or why there is none.
    std::variant<CHIRP::Row, Reason> read() const {
        const std::string_view frequencyText = column(Column::frequency);
        const auto hz = hertz(frequencyText);
        if (const Reason* reason = std::get_if<Reason>(&hz)) {
            return *reason;
        }
        CHIRP::Row row;
        row.line = line_;
        // Must be set before the calls below: readMode() looks up the band by it, and readDuplex()
        // subtracts it for a split memory.
        row.hz = std::get<uint64_t>(hz);
        row.name = column(Column::name);
        row.note = column(Column::comment);
        readMode(row);
        readTone(row);
        readDuplex(row);
        return row;
    }

private:
    std::string_view column(Column c) const {
        const size_t at = columns_[static_cast<size_t>(c)];
        // A record shorter than the header and a column that is absent both read as blank.
        return at < fields_.size() ? trimWhiteSpace(fields_[at]) : std::string_view();
    }

    static std::variant<uint64_t, Reason> hertz(std::string_view text) {
        if (text.empty()) {
            return Reason{"frequency is blank"};
        }
        const auto mhz = cNumber(text);
        // cNumber() accepts "inf" and "nan", so they have to be turned away here.
        if (!mhz || !std::isfinite(*mhz)) {
            return Reason{"frequency " + quotedText(text) + " is not a number"};
        }
        if (*mhz <= 0) {
            return Reason{"frequency " + quotedText(text) + " is not above 0"};
        }
        // Rounding removes the small binary error of the product, where a plain cast could lose
        // one hertz: "146.52" becomes 146520000.
        const double hz = std::round(*mhz * 1e6);
        // The limit lies below 2^64, about 1.845e19, so the cast fits. Written as a negated
        // comparison, and it also refuses a product that has overflowed to infinity.
        if (!(hz < 1.8e19)) {
            return Reason{"frequency " + quotedText(text) + " is not a number"};
        }
        return static_cast<uint64_t>(hz);
    }

    void readMode(CHIRP::Row& row) const {
        const std::string_view text = column(Column::mode);
        for (const FileMode& m : kFileModes) {
            if (sameModeName(text, m.text)) {
                row.mode = m.mode;
                row.bandwidthHz = m.bandwidthHz;
                return;
            }
        }
        // Reached for an unknown mode and for a blank one. The band at the frequency supplies the
        // mode; outside the known bands it is NFM.
        const Band* band = Bands::band(row.hz, Bands::builtIn());
        row.mode = band ? band->modeAt(row.hz) : v1::NFM;
        // A band with bandwidth 0 sets none of its own, so the mode's default is used, as it is
        // without a band.
        row.bandwidthHz =
            band && band->bandwidthHz != 0 ? band->bandwidthHz : DemodMode::defaultBandwidthHz(row.mode);
        row.modeFromBand = true;
        row.warnings.push_back(
            "mode " + quotedText(text) + " is not one corv decodes; kept as " +
            lowerCased(DemodMode::wireName(row.mode)) + ", " +
            (band ? "the " + band->name + " band's default" : std::string("no band recognised")));
    }

    // The DCS text and how the file wrote it; none without a code.
    std::optional<std::pair<std::string, std::string>> dcs() const {
        std::string code(column(Column::dtcscode));
        if (code.empty()) {
            return std::nullopt;
        }
        // Leading zeros bring the code to three characters: "23" with polarity "NN" gives the tone
        // "D023N" and, for a warning, "023 NN".
        if (const size_t n = codePoints(code); n < 3) {
            code.insert(0, 3 - n, '0');
        }
        const std::string_view polarity = column(Column::dtcspolarity);
        // Only the first letter of the polarity counts: "RN" gives I, and whatever does not start
        // with R, blank included, gives N.
        const char* sense = polarity.starts_with('R') ? "I" : "N";
        return std::pair("D" + code + sense, code + " " + std::string(polarity));
    }

    void readTone(CHIRP::Row& row) const {
        // The tone mode says which column holds the tone, and its letter case must match. An
        // unknown or blank mode leaves the tone empty without a warning.
        const std::string_view toneMode = column(Column::tone);
        std::optional<std::pair<std::string, std::string>> found; // text, as written
        auto fromColumn = [this](Column c) {
            const std::string t(column(c));
            return std::pair(t, t);
        };
        if (toneMode == "Tone") {
            found = fromColumn(Column::rtonefreq);
        } else if (toneMode == "TSQL") {
            found = fromColumn(Column::ctonefreq);
        } else if (toneMode == "DTCS") {
            found = dcs();
        } else if (toneMode == "Cross") {
            const std::string_view cross = column(Column::crossmode);
            // The part before the arrow decides: "DTCS->Tone" reads the DCS code. Without an arrow
            // the whole text is compared, and with nothing before it no tone is read.
            const std::string_view first = cross.substr(0, cross.find("->"));
            if (first == "Tone") {
                found = fromColumn(Column::rtonefreq);
            } else if (first == "DTCS") {
                found = dcs();
            }
        }
        if (!found) {
            return;
        }
        if (toneReads(found->first)) {
            row.tone = std::move(found->first);
        } else {
            // The row is kept with an empty tone, and the warning quotes the text as the file had
            // it rather than the "D023N" form.
            row.warnings.push_back("tone " + quotedText(found->second) +
                                   " is not a CTCSS tone or a DCS code; left empty");
        }
    }

    void readDuplex(CHIRP::Row& row) const {
        const std::string_view text = column(Column::duplex);
        if (text.empty()) {
            return;
        }
        // An offset is neither needed nor read for "off", so it stays 0.
        if (text == "off") {
            row.duplex = text;
            return;
        }
        if (text != "+" && text != "-" && text != "split") {
            row.warnings.push_back("duplex " + quotedText(text) +
                                   " is not one of +, -, split or off; left empty");
            return;
        }
        const std::string_view offsetText = column(Column::offset);
        const auto offsetHz = offsetOf(offsetText, text, row.hz);
        // The direction is dropped together with the offset, so no row carries +, - or split
        // without an offset that was read. A blank offset column ends up here too.
        if (!offsetHz) {
            row.warnings.push_back("offset " + quotedText(offsetText) + " is not a number; duplex " +
                                   std::string(text) + " left empty");
            return;
        }
        row.duplex = text;
        row.offsetHz = *offsetHz;
    }

    // A split memory's offset column is its transmit frequency; one so far from the receive
    // frequency that the difference does not fit the offset is no offset either.
    static std::optional<int64_t> offsetOf(std::string_view text, std::string_view duplex, uint64_t hz) {
        const auto mhz = cNumber(text);
        // A minus sign is refused, since the duplex column gives the direction. The limit is just
        // below the int64_t maximum of about 9.22e18, so both the cast and the negation fit.
        if (!mhz || !std::isfinite(*mhz) || *mhz < 0 || !(*mhz * 1e6 < 9.2e18)) {
            return std::nullopt;
        }
        // "0.6" is 600000 Hz, returned as 600000 for "+" and as -600000 for "-".
        const auto value = static_cast<int64_t>(std::round(*mhz * 1e6));
        if (duplex == "+") {
            return value;
        }
        if (duplex == "-") {
            return -value;
        }
        // Only "split" is left here. Transmitting on 147.0 and receiving on 146.4 gives 600000.
        // The receive frequency can exceed the int64_t range, hence the 128-bit subtraction; a
        // value too large cannot arise, because a frequency is never negative.
        const __int128 difference = static_cast<__int128>(value) - static_cast<__int128>(hz);
        if (difference < std::numeric_limits<int64_t>::min()) {
            return std::nullopt;
        }
        return static_cast<int64_t>(difference);
    }

    const CsvColumns& columns_;
    int line_;
    std::span<const std::string> fields_;
};

// The header's columns; later ones of the same name win.
CsvColumns columnsOf(std::span<const std::string> header) {
    CsvColumns columns;
    columns.fill(kAbsent);
    for (size_t i = 0; i < header.size(); ++i) {
        std::string_view name = trimWhiteSpace(header[i]);
        // A byte order mark at the start of the text would otherwise stick to the first name, and
        // a leading Frequency column would not be recognised.
        if (name.starts_with("\xEF\xBB\xBF")) {
            name.remove_prefix(3);
        }
        const std::string key = lowerCased(name);
        for (size_t c = 0; c < kColumns; ++c) {
            // Names that match no known column are passed over.
            if (key == kColumnNames[c]) {
                columns[c] = i;
            }
        }
    }
    return columns;
}

} // namespace

CHIRP::Parsed CHIRP::parse(std::string_view text) {
    CSVReader reader(text);
    // Text without even one record has no header, so it is refused like a header without the
    // column.
    if (!reader.next()) {
        throw CHIRPError();
    }
    const CsvColumns columns = columnsOf(reader.fields());
    // Frequency is the only column required; the others read as blank when they are missing.
    if (columns[static_cast<size_t>(Column::frequency)] == kAbsent) {
        throw CHIRPError();
    }
    Parsed parsed;
    while (reader.next()) {
        const auto fields = reader.fields();
        // A blank line arrives as one empty field; it is passed over rather than listed as a
        // skipped memory.
        if (fields.size() == 1 && fields.front().empty()) {
            continue;
        }
        // The line number goes into the row or the skipped entry, so later messages can point back
        // to the file.
        auto read = MemoryReader(columns, reader.line(), fields).read();
        if (Row* row = std::get_if<Row>(&read)) {
            parsed.rows.push_back(std::move(*row));
        } else {
            parsed.skipped.push_back(Skipped{reader.line(), std::move(std::get<Reason>(read).sentence)});
        }
    }
    return parsed;
}

} // namespace corvane::app

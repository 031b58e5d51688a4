/*
 * Turns a channel export into rows and skip reasons in one pass. Parse() reads the whole stream
 * into a string, lets CsvReader cut it into records, builds the column index from the first one
 * and hands the later ones to parseRow() through Cells, which finds a cell by column, not by
 * position. Problems go two ways: a returned reason drops the record, while row.warn() keeps it
 * with that cell left empty or replaced. The frequency is parsed first, because the mode and the
 * split offset are worked out from row.Hz.
 */
#include "pkg/chirp/Parse.hpp"

#include "pkg/bandplan/Lookup.hpp"
#include "pkg/bookmarks/Tone.hpp"
#include "pkg/chirp/CsvReader.hpp"
#include "pkg/corvane/Modes.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>

namespace corvane::tools::chirp {

namespace {

constexpr const char* kNoFrequency = "no Frequency column";

enum Column {
    Name,
    Frequency,
    Mode,
    Comment,
    Tone,
    RToneFreq,
    CToneFreq,
    DtcsCode,
    DtcsPolarity,
    CrossMode,
    Duplex,
    Offset,
    ColumnCount
};

// Indexed by Column, so both lists must keep the same order; the names are lower case because
// header cells are lowered before the comparison.
constexpr std::array<std::string_view, ColumnCount> kColumnNames = {
    "name",      "frequency", "mode",         "comment",   "tone",   "rtonefreq",
    "ctonefreq", "dtcscode",  "dtcspolarity", "crossmode", "duplex", "offset"};

// Where each column read sits in a record; -1 when the header has none.
struct Columns {
    std::array<int, ColumnCount> at;

    explicit Columns(const std::vector<std::string>& header) {
        at.fill(-1);
        for (size_t i = 0; i < header.size(); ++i) {
            std::string_view name = TrimSpace(header[i]);
            // CsvReader drops a mark at the start of the text; this one takes it off any header
            // cell.
            if (name.substr(0, 3) == "\xef\xbb\xbf") {
                name.remove_prefix(3);
            }
            const std::string key = LowerASCII(name);
            for (size_t c = 0; c < ColumnCount; ++c) {
                if (kColumnNames[c] == key) {
                    at[c] = static_cast<int>(i); // a repeated name: the last counts
                }
            }
        }
    }
};

// Holds references and returns views into the record's fields, so neither may be used after the
// reader fills that record again. A column the header lacks and a record too short to reach it
// both read as an empty cell.
class Cells {
public:
    Cells(const Columns& columns, const std::vector<std::string>& fields)
        : columns_(columns), fields_(fields) {}

    std::string_view operator[](Column c) const {
        const int i = columns_.at[c];
        if (i < 0 || static_cast<size_t>(i) >= fields_.size()) {
            return {};
        }
        return TrimSpace(fields_[static_cast<size_t>(i)]);
    }

private:
    const Columns& columns_;
    const std::vector<std::string>& fields_;
};

// A finite decimal number, as strconv would read it (a leading sign allowed).
std::optional<double> parseNumber(std::string_view text) {
    std::string_view digits = text;
    // from_chars takes a minus but no plus, so the plus is removed here; "+-5" is refused, or it
    // would pass as -5.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Text left after the number, as in "146.52x", refuses the whole cell. from_chars also accepts
    // "inf" and "nan", hence the finite check.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Megahertz to hertz, halves away from zero; none when the result does not fit.
std::optional<int64_t> megahertz(double mhz) {
    // A product such as 146.52 * 1e6 may land just beside the whole number, and a bare cast could
    // then lose a hertz.
    const double hz = std::round(mhz * 1e6);
    // The bound lies just under 2^63, about 9.22e18, so the cast below is defined; written as a
    // negation, the test also catches NaN.
    if (!(std::fabs(hz) < 9.2e18)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(hz);
}

// The reason to skip the row, or none with the frequency set.
std::optional<std::string> parseMHz(std::string_view text, uint64_t& hz) {
    if (text.empty()) {
        return "frequency is blank";
    }
    const auto value = parseNumber(text);
    if (!value) {
        return "frequency " + Quote(text) + " is not a number";
    }
    if (*value <= 0) {
        return "frequency " + Quote(text) + " is not above 0";
    }
    const auto rounded = megahertz(*value);
    // A tiny positive value ends here too: 0.0000001 MHz is 0.1 Hz, which rounds to 0.
    if (!rounded || *rounded <= 0) {
        // A value past what hertz can hold would wrap into a wrong frequency.
        return "frequency " + Quote(text) + " is out of range";
    }
    hz = static_cast<uint64_t>(*rounded);
    return std::nullopt;
}

// Needs row.Hz, since a word outside the table takes its mode from the band. FM and NFM give the
// same mode and differ in bandwidth, 25000 against 12500 Hz.
void mapMode(Row& row, std::string_view cell) {
    struct Known {
        std::string_view word;
        v1::DemodMode mode;
        uint32_t bandwidth;
    };
    static constexpr Known known[] = {
        {"AM", v1::AM, 10000},    {"CW", v1::CW, 500},    {"USB", v1::USB, 2800},  {"LSB", v1::LSB, 2800},
        {"WFM", v1::WFM, 200000}, {"FM", v1::NFM, 25000}, {"NFM", v1::NFM, 12500},
    };
    std::string upper(cell);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    for (const auto& k : known) {
        if (k.word == upper) {
            row.Mode = k.mode;
            row.BandwidthHz = k.bandwidth;
            return;
        }
    }
    row.Mode = bandplan::DefaultMode(row.Hz).mode;
    // The bandwidth depends on the mode just chosen, so the mode has to be set first.
    row.BandwidthHz = bandplan::BandwidthFor(row.Hz, row.Mode);
    row.ModeFromBand = true;
    const auto band = bandplan::BandFor(row.Hz);
    row.warn("mode " + Quote(cell) + " is not one corv decodes; kept as " + ModeName(row.Mode) + ", " +
             (band ? "the " + band->Name + " band's default" : std::string("no band recognised")));
}

struct ToneChoice {
    std::string tone;
    std::string shown;
};

ToneChoice dcsForm(const Cells& cells) {
    std::string code(cells[DtcsCode]);
    if (code.empty()) {
        return {};
    }
    if (code.size() < 3) {
        code.insert(0, 3 - code.size(), '0');
    }
    const std::string_view polarity = cells[DtcsPolarity];
    // Only the first polarity letter counts: code "23" with "RN" becomes "D023I", and "NR" would
    // end in N.
    const char letter = !polarity.empty() && polarity.front() == 'R' ? 'I' : 'N';
    return {"D" + code + letter, code + " " + std::string(polarity)};
}

ToneChoice mapTone(const Cells& cells) {
    const std::string_view mode = cells[Tone];
    if (mode == "Tone") {
        return {std::string(cells[RToneFreq]), std::string(cells[RToneFreq])};
    }
    if (mode == "TSQL") {
        return {std::string(cells[CToneFreq]), std::string(cells[CToneFreq])};
    }
    if (mode == "DTCS") {
        return dcsForm(cells);
    }
    if (mode == "Cross") {
        // The part before the arrow decides: "DTCS->Tone" gives the DCS code, "Tone->DTCS" the
        // rToneFreq tone, and "->Tone" nothing. Without an arrow, find() returns npos and the
        // whole cell is compared.
        std::string_view cross = cells[CrossMode];
        cross = cross.substr(0, cross.find("->"));
        if (cross == "DTCS") {
            return dcsForm(cells);
        }
        if (cross == "Tone") {
            return {std::string(cells[RToneFreq]), std::string(cells[RToneFreq])};
        }
    }
    return {};
}

void mapDuplex(Row& row, std::string_view duplex, std::string_view offset) {
    if (duplex.empty()) {
        return;
    }
    if (duplex == "off") {
        row.Duplex = "off";
        return;
    }
    if (duplex != "+" && duplex != "-" && duplex != "split") {
        row.warn("duplex " + Quote(duplex) + " is not one of +, -, split or off; left empty");
        return;
    }
    const auto value = parseNumber(offset);
    // The direction comes from the duplex cell, so a negative offset is refused like text that is
    // no number.
    const auto hz = value && *value >= 0 ? megahertz(*value) : std::nullopt;
    if (!hz) {
        row.warn("offset " + Quote(offset) + " is not a number; duplex " + std::string(duplex) +
                 " left empty");
        return;
    }
    row.Duplex = std::string(duplex);
    if (duplex == "+") {
        row.OffsetHz = *hz;
    } else if (duplex == "-") {
        row.OffsetHz = -*hz;
    } else {
        // For split the cell holds a frequency, not a distance: 147.12 on a 146.52 MHz row gives
        // 600000, and a lower one gives a negative offset.
        row.OffsetHz = *hz - static_cast<int64_t>(row.Hz);
    }
}

// The reason the record cannot become a bookmark, or none with the row filled in.
std::optional<std::string> parseRow(Row& row, const Cells& cells) {
    row.Name = cells[Name];
    row.Note = cells[Comment];
    if (auto reason = parseMHz(cells[Frequency], row.Hz)) {
        return reason;
    }
    mapMode(row, cells[Mode]);
    if (const auto tone = mapTone(cells); !tone.tone.empty()) {
        if (bookmarks::ParseTone(tone.tone)) {
            row.Tone = tone.tone;
        } else {
            row.warn("tone " + Quote(tone.shown) + " is not a CTCSS tone or a DCS code; left empty");
        }
    }
    mapDuplex(row, cells[Duplex], cells[Offset]);
    return std::nullopt;
}

} // namespace

void Row::warn(std::string text) {
    Warnings.push_back(std::move(text));
}

Error ErrNoFrequency() {
    return Error::text(kNoFrequency);
}

// The error is recognised by its text, so both functions must share the constant; one that wraps a
// cause does not match.
bool IsErrNoFrequency(const Error& e) {
    const auto* t = std::get_if<TextError>(&e.kind());
    return t != nullptr && t->text == kNoFrequency && e.cause() == nullptr;
}

tools::Result<Parsed> Parse(std::istream& in) {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return Error::text("reading the CHIRP file failed");
    }
    CsvReader reader(text);
    Record record;
    if (!reader.next(record)) {
        return ErrNoFrequency();
    }
    // Keeps indexes and no reference to the header, so the loop below can reuse the record.
    const Columns columns(record.fields);
    if (columns.at[Frequency] < 0) {
        return ErrNoFrequency();
    }
    Parsed parsed;
    while (reader.next(record)) {
        // The reader skips empty lines, but a line holding just "" arrives as one empty field; it
        // is dropped without a skip reason.
        if (record.fields.size() == 1 && record.fields.front().empty()) {
            continue;
        }
        Row row;
        row.Line = record.line;
        if (auto reason = parseRow(row, Cells(columns, record.fields))) {
            parsed.skipped.push_back({record.line, std::move(*reason)});
        } else {
            parsed.rows.push_back(std::move(row));
        }
    }
    return parsed;
}

} // namespace corvane::tools::chirp

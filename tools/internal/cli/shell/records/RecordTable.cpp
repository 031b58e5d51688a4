/*
 * Renders decoded records as terminal text: single cells, one-line speech records and the whole
 * table. printRecordTable makes a first pass over the page to settle the columns, a second to fill
 * them row by row, and then writes a note where one is due. Text taken from a record passes
 * through sanitize on its way out, while times and numbers are built here from integers.
 */
#include "internal/cli/shell/records/RecordTable.hpp"

#include "internal/cli/shell/parser/Output.hpp"
#include "internal/ui/Sanitize.hpp"
#include "pkg/corvane/RecordingReaders.hpp"
#include "pkg/records/Summary.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <ostream>

namespace corvane::tools::cli {

namespace {

// %b follows LC_TIME; the tables are English.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Puts the style's Absent glyph in place of an empty text, so a missing value is visible in its
// column.
std::string cellOr(const ui::Style& style, const std::string& text) {
    return text.empty() ? style.glyphs().Absent : ui::sanitize(text);
}

} // namespace

std::string localTableTime(WallTime t, WallTime now) {
    // floor rounds down for times before 1970 too, where a plain cast would round towards zero and
    // show a second too late.
    const std::time_t secs =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[32];
    // Twenty hours is short of a full day, so a past clock time without a date cannot be mistaken
    // for another day's. A future time gives a negative difference and takes this branch as well.
    if (now - t <= std::chrono::hours(20)) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    } else {
        // The remainder keeps the index inside the month table whatever tm_mon holds.
        std::snprintf(buf, sizeof buf, "%s %02d %02d:%02d", kMonths[static_cast<size_t>(tm.tm_mon) % 12],
                      tm.tm_mday, tm.tm_hour, tm.tm_min);
    }
    return buf;
}

std::string recordTime(const v1::DecodeRecord& record,
                       const google::protobuf::RepeatedPtrField<v1::RecordAnchor>& anchors, WallTime now) {
    const auto wall = RecordWallTime(record, anchors);
    return wall ? localTableTime(*wall, now) : "-";
}

std::string clipCell(const v1::DecodeRecord& record) {
    const auto uri = ParseRecordingURI(record.clip_uri());
    // An unreadable URI and part 0 both count as no part; printRecordTable then shows the Absent
    // glyph.
    if (!uri || uri->Part == 0) {
        return "";
    }
    return std::to_string(uri->Part) + "/" + std::to_string(record.over());
}

std::string overLine(const ui::Style& style, const std::string& timeText, const v1::DecodeRecord& record) {
    const auto uri = ParseRecordingURI(record.clip_uri());
    // Unlike clipCell, this line always names a part, and prints 0 when the URI does not parse.
    const int part = uri ? uri->Part : 0;
    std::string line =
        style.Muted(timeText) + " " +
        style.Muted("part " + std::to_string(part) + " over " + std::to_string(record.over())) + "  " +
        ui::sanitize(records::Text(records::Field(record, "text")));
    const std::string calls = records::Text(records::Field(record, "callsigns"));
    if (!calls.empty()) {
        std::string spaced;
        for (char c : calls) {
            // Widens each comma for reading: "A,B" becomes "A, B".
            spaced += c == ',' ? std::string(", ") : std::string(1, c);
        }
        line += " (" + ui::sanitize(spaced) + ")";
    }
    return line;
}

void printRecordTable(const App& app, const v1::RecordPage* page, WallTime now) {
    // A null page is drawn as an empty one, with the note that there are no records. It is static
    // so that the reference stays valid.
    static const v1::RecordPage kEmpty;
    const v1::RecordPage& p = page != nullptr ? *page : kEmpty;
    const ui::Style style = tableStyle(app);
    // One record with a clip is enough to add the OVER column for the whole page. This must be
    // known before any row is filled, since every row has to supply a cell for each column.
    bool over = false;
    for (const auto& r : p.records()) {
        over = over || !r.clip_uri().empty();
    }
    std::vector<column> cols = {makeColumn("TIME"), makeColumn("PROTOCOL", 0, 2),
                                makeColumn("DEVICE", 8, over ? 3 : 0), makeColumn("KIND", 0, 1)};
    if (over) {
        cols.push_back(makeColumn("OVER"));
    }
    cols.push_back(makeColumn("SUMMARY", 16));
    for (const auto& r : p.records()) {
        // The index follows the order in which the columns were added above, so a new column needs
        // its cell at the same position here.
        size_t i = 0;
        cols[i++].cells.push_back(recordTime(r, p.anchors(), now));
        cols[i++].cells.push_back(cellOr(style, r.protocol()));
        cols[i++].cells.push_back(cellOr(style, r.device_id()));
        cols[i++].cells.push_back(cellOr(style, r.kind()));
        if (over) {
            cols[i++].cells.push_back(cellOr(style, clipCell(r)));
        }
        cols[i].cells.push_back(cellOr(style, records::Summary(r)));
    }
    (void)printColumns(*app.Stdout, style, std::move(cols));
    // The empty note takes the table's place on stdout. The truncation note goes to stderr, which
    // keeps redirected table output free of it.
    if (p.records().empty()) {
        *app.Stdout << style.Muted("(no records; corv decode <name> --job keeps what it hears)") << '\n';
    } else if (p.truncated()) {
        *app.Stderr << app.ErrStyle.Muted("more records matched than were returned; --limit asks for more")
                    << '\n';
    }
}

} // namespace corvane::tools::cli

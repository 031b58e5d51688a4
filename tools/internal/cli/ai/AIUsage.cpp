/*
 * Fetches token and audio usage from the daemon and prints it as JSON or as a table with totals.
 * runAIUsage checks the flags, turns --since into an absolute start time by usageClock, makes one
 * call, and hands the lines to renderUsage. There usageRows merges lines that share a period,
 * provider, model and feature, and the sums go into columns in a fixed order. The word wrapping
 * used for the notes counts display columns, not bytes.
 */
#include "internal/cli/ai/AIUsage.hpp"

#include "internal/cli/ai/AICommandCalls.hpp"
#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/records/Ages.hpp"
#include "internal/ui/Width.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/units/Number.hpp"

#include <ctime>
#include <map>
#include <optional>
#include <ostream>

namespace corvane::tools::cli {

std::function<std::chrono::system_clock::time_point()> usageClock = [] {
    return std::chrono::system_clock::now();
};

std::vector<std::string> wrapWords(const std::string& text, int width) {
    if (width <= 0) {
        return {text};
    }
    std::vector<std::string> lines;
    std::string line;
    int lineWidth = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
        // On the last word find gives npos, which min turns into the text's end. A word of no
        // length means that just trailing spaces were left.
        const size_t end = std::min(text.find(' ', i), text.size());
        if (end == i) {
            break;
        }
        const std::string word = text.substr(i, end - i);
        i = end;
        const int w = ui::Visible(word);
        // The 1 is the joining space. At width 7, "one two" fits with 3 + 1 + 3, and a third word
        // starts a new line. A word wider than the limit is not cut; it gets a line to itself.
        if (!line.empty() && lineWidth + 1 + w > width) {
            lines.push_back(line);
            line.clear();
            lineWidth = 0;
        }
        if (!line.empty()) {
            line += ' ';
            ++lineWidth;
        }
        line += word;
        lineWidth += w;
    }
    // Empty or blank text still gives one empty line, so the result has at least one element.
    if (!line.empty() || lines.empty()) {
        lines.push_back(line);
    }
    return lines;
}

void writeWrapped(std::ostream& out, const ui::Style& style, const std::string& text) {
    for (const auto& line : wrapWords(text, style.width)) {
        out << style.Muted(line) << '\n';
    }
}

void usageRow::addLine(const corvane::v1::UsageLine& line) {
    requests += line.requests();
    in += line.input_tokens();
    out += line.output_tokens();
    cacheRead += line.cache_read_tokens();
    cacheWrite += line.cache_write_tokens();
    audioSeconds += line.audio_seconds();
}

Result<std::chrono::nanoseconds> parseUsageSince(std::string_view raw) {
    const std::string_view text = TrimSpace(raw);
    if (!text.empty() && text.back() == 'y') {
        const std::string_view number = text.substr(0, text.size() - 1);
        // Read in the C form whatever the locale: "1.5y" is a year and a half everywhere.
        const std::optional<double> years = units::parseNumber(number);
        // Refuses signs, exponents and names such as inf, whatever parseNumber would accept.
        const bool digitsOnly = number.find_first_not_of("0123456789.") == std::string_view::npos;
        // The 200 year cap keeps the product below in range: it comes to about 6.3e18 ns, under
        // the int64_t limit of about 9.2e18. Writing !(*years >= 0) also refuses NaN.
        if (!digitsOnly || !years || !(*years >= 0) || *years > 200) {
            return Error::text(Quote(raw) + " is not a duration; try 30d, 12h or 1y");
        }
        return std::chrono::nanoseconds(static_cast<int64_t>(*years * 365 * 24 * 3600 * 1e9));
    }
    return parseAge(text);
}

std::vector<usageRow> usageRows(const std::vector<corvane::v1::UsageLine>& lines, const std::string& by) {
    std::map<std::string, usageRow> rows;
    for (const auto& line : lines) {
        std::string period = line.day();
        // The first seven characters of YYYY-MM-DD are the month; a shorter string is kept whole.
        if (by == "month" && period.size() > 6) {
            period = period.substr(0, 7);
        }
        std::string key = period;
        for (const std::string* part : {&line.provider(), &line.model(), &line.feature()}) {
            // The zero byte keeps the fields apart, so "ab" with "c" and "a" with "bc" do not
            // share a key. It also sorts before other characters, which keeps the map ordered
            // field by field.
            key += '\0';
            key += *part;
        }
        auto [it, fresh] = rows.try_emplace(key);
        if (fresh) {
            it->second.period = period;
            it->second.provider = line.provider();
            it->second.model = line.model();
            it->second.feature = line.feature();
        }
        it->second.addLine(line);
    }
    std::vector<usageRow> out;
    for (auto& [k, r] : rows) {
        out.push_back(std::move(r));
    }
    return out;
}

std::string groupDigits(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: for 1234567 before index 1,
        // with six left, and index 4, with three. The i > 0 test stops 123456 from starting with
        // one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

namespace {

std::string countOrAbsent(uint64_t n, const ui::Style& style) {
    return n == 0 ? style.glyphs().Absent : groupDigits(n);
}

// Cells are placed by index, so this order must match the columns renderUsage builds; a cell
// missed in one column would shift it against the others.
void addUsageRow(std::vector<column>& cols, const ui::Style& style, const usageRow& r,
                 const std::string& period) {
    cols[0].cells.push_back(period);
    cols[1].cells.push_back(r.provider);
    cols[2].cells.push_back(r.model);
    cols[3].cells.push_back(r.feature);
    cols[4].cells.push_back(groupDigits(r.requests));
    cols[5].cells.push_back(countOrAbsent(r.in, style));
    cols[6].cells.push_back(countOrAbsent(r.out, style));
    cols[7].cells.push_back(countOrAbsent(r.cacheRead, style));
    cols[8].cells.push_back(countOrAbsent(r.cacheWrite, style));
    // Seconds become minutes with one decimal: 90 gives 1.5.
    cols[9].cells.push_back(r.audioSeconds > 0 ? FormatFixed(r.audioSeconds / 60, 1) : style.glyphs().Absent);
}

std::string utcDate(int64_t ns) {
    const std::time_t t = static_cast<std::time_t>(ns / 1000000000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

} // namespace

MaybeError renderUsage(std::ostream& out, const ui::Style& style,
                       const std::vector<corvane::v1::UsageLine>& lines, const std::string& by) {
    std::vector<column> cols = {
        makeColumn(by == "month" ? "MONTH" : "DAY", 0, 0),
        makeColumn("PROVIDER", 0, 5),
        makeColumn("MODEL", 17, 0),
        makeColumn("FEATURE", 0, 6),
        makeColumn("REQUESTS", 0, 0, false, true),
        makeColumn("IN", 0, 2, true, true),
        makeColumn("OUT", 0, 3, true, true),
        makeColumn("CACHE RD", 0, 7, true, true),
        makeColumn("CACHE WR", 0, 8, true, true),
        makeColumn("AUDIO (min)", 0, 4, true, true),
    };
    const auto rows = usageRows(lines, by);
    usageRow total;
    for (const auto& r : rows) {
        addUsageRow(cols, style, r, r.period);
        total.requests += r.requests;
        total.in += r.in;
        total.out += r.out;
        total.cacheRead += r.cacheRead;
        total.cacheWrite += r.cacheWrite;
        total.audioSeconds += r.audioSeconds;
    }
    // The total leaves provider, model and feature blank, and is left out when there are no rows
    // to sum.
    if (!rows.empty()) {
        addUsageRow(cols, style, total, style.Label("total"));
    }
    auto printed = printColumns(out, style, std::move(cols));
    if (!printed) {
        return printed.error();
    }
    if (rows.empty()) {
        writeWrapped(out, style, "(no usage reported; calls made with corv ai keys are counted here)");
    }
    // Catches a write that failed anywhere above, as the stream keeps its failed state.
    if (!out) {
        return Error::text("cannot write the usage table");
    }
    return std::nullopt;
}

MaybeError runAIUsage(const Context& ctx, App& app, const std::string& since, const std::string& by) {
    if (by != "day" && by != "month") {
        return usageError(Error::text("--by must be day or month (got " + Quote(by) + ")"));
    }
    auto age = parseUsageSince(since);
    if (!age) {
        return usageError(Error::text("--since " + age.error().message()));
    }
    int64_t sinceNs = 0;
    // An age of 0 means no lower bound, so the request keeps since 0 rather than now.
    if (age->count() != 0) {
        sinceNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(usageClock().time_since_epoch()).count() -
            age->count();
    }
    v1::GetUsageRequest req;
    req.set_since_ns(sinceNs);
    auto got = callDaemonOnce<v1::GetUsageResponse>(
        ctx, app, [&](Client& client, grpc::ClientContext* cc, v1::GetUsageResponse* resp) {
            return client.UsageStub().GetUsage(cc, req, resp);
        });
    if (!got) {
        return got.error();
    }
    // JSON leaves before the note is written and is the whole response, not merged by --by.
    if (app.JSON) {
        return app.printJSON(*got);
    }
    const std::string from = sinceNs == 0 ? "the start of the ledger" : utcDate(sinceNs);
    const std::string note =
        "Days are UTC, as the providers count them. The numbers are what the workers reported, from " + from +
        ".";
    const bool tty = app.IsTTY && app.IsTTY();
    // The note goes to stderr, so redirected stdout holds just the table. Off a terminal a width
    // of 0 leaves the note on one line.
    for (const auto& line : wrapWords(note, tty ? app.Style.width : 0)) {
        *app.Stderr << app.ErrStyle.Muted(line) << '\n';
    }
    ui::Style style = app.Style;
    if (!tty) {
        style.width = 0;
    }
    const std::vector<v1::UsageLine> lines(got->lines().begin(), got->lines().end());
    return renderUsage(*app.Stdout, style, lines, by);
}

} // namespace corvane::tools::cli

/*
 * Sums usage lines into one row for each distinct period, provider, model and feature, then sorts
 * the rows and totals them. The public constructor collects pointers to its lines and hands them
 * to fold, which does the merging. For display, columns picks what is worth showing, and head and
 * value supply the title and the cell text for a column.
 */
#include "CorvaneClient/Assistant/UsageFold.hpp"

#include "CorvaneClient/Text/FixedText.hpp"

#include <date/date.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>

namespace corvane::app {

namespace v1 = corvane::v1;

// Uses the same layout as the key buffer in fold. The separators keep "ab" + "c" apart from "a" +
// "bc"; the 3 in the reserve is for them.
std::string UsageRow::id() const {
    std::string out;
    out.reserve(period.size() + provider.size() + model.size() + feature.size() + 3);
    out.append(period).push_back('\0');
    out.append(provider).push_back('\0');
    out.append(model).push_back('\0');
    out.append(feature);
    return out;
}

UsageFold UsageFold::fold(const std::vector<const v1::UsageLine*>& lines, Period by,
                          const std::optional<std::string>& sinceDay) {
    std::unordered_map<std::string, UsageRow> byID;
    // The key is written into one buffer; a row is made only for a key not seen before.
    std::string id;
    for (const v1::UsageLine* line : lines) {
        // Comparing as text matches date order because year, month and day stand in that order at
        // fixed width. A line on sinceDay itself is kept.
        if (sinceDay && line->day() < *sinceDay) {
            continue;
        }
        const std::string_view day = line->day();
        // The first seven characters are the month: "2024-05-31" gives "2024-05".
        const std::string_view periodText = by == Period::day ? day : day.substr(0, 7);
        id.clear();
        id.append(periodText).push_back('\0');
        id.append(line->provider()).push_back('\0');
        id.append(line->model()).push_back('\0');
        id.append(line->feature());
        auto it = byID.find(id);
        if (it == byID.end()) {
            UsageRow key;
            key.period = periodText;
            key.provider = line->provider();
            key.model = line->model();
            key.feature = line->feature();
            it = byID.emplace(id, std::move(key)).first;
        }
        UsageRow& row = it->second;
        row.requests += line->requests();
        row.inputTokens += line->input_tokens();
        row.outputTokens += line->output_tokens();
        row.cacheReadTokens += line->cache_read_tokens();
        row.cacheWriteTokens += line->cache_write_tokens();
        row.audioSeconds += line->audio_seconds();
    }
    UsageFold fold;
    fold.rows.reserve(byID.size());
    for (auto& [id, row] : byID) {
        // The map's order is unspecified, so rows arrive here in no useful order and depend on the
        // sort below.
        fold.rows.push_back(std::move(row));
    }
    // Periods run downwards, the other three texts upwards. No two rows share all four, so the
    // order is fully determined and equal input gives folds that compare equal.
    std::sort(fold.rows.begin(), fold.rows.end(), [](const UsageRow& a, const UsageRow& b) {
        if (a.period != b.period) {
            return a.period > b.period;
        }
        return std::tie(a.provider, a.model, a.feature) < std::tie(b.provider, b.model, b.feature);
    });
    fold.total.period = "total";
    // Adding up the rows rather than the lines leaves out whatever the sinceDay filter dropped.
    for (const UsageRow& r : fold.rows) {
        fold.total.requests += r.requests;
        fold.total.inputTokens += r.inputTokens;
        fold.total.outputTokens += r.outputTokens;
        fold.total.cacheReadTokens += r.cacheReadTokens;
        fold.total.cacheWriteTokens += r.cacheWriteTokens;
        fold.total.audioSeconds += r.audioSeconds;
    }
    return fold;
}

std::string_view UsageFold::rawValue(Period period) {
    return period == Period::day ? "day" : "month";
}

// The inverse of rawValue; the match is exact, so "Day" gives none.
std::optional<UsageFold::Period> UsageFold::period(std::string_view raw) {
    if (raw == "day") {
        return Period::day;
    }
    if (raw == "month") {
        return Period::month;
    }
    return std::nullopt;
}

std::string UsageFold::sinceDay(std::chrono::system_clock::time_point now, int days) {
    // Widening to int64 first matters: in 32 bits the product would overflow from 24856 days on.
    // The system clock ignores leap seconds, so a UTC day is exactly 86400 of them.
    const auto at = now - std::chrono::seconds(int64_t{days} * 86400);
    return date::format("%Y-%m-%d", date::floor<date::days>(at));
}

std::vector<UsageFold::Column> UsageFold::columns() const {
    // With no rows this is false for every test, and only the requests column remains.
    const auto any = [&](auto has) { return std::any_of(rows.begin(), rows.end(), has); };
    std::vector<Column> out = {Column::requests};
    if (any([](const UsageRow& r) { return r.inputTokens > 0; })) {
        out.push_back(Column::input);
    }
    if (any([](const UsageRow& r) { return r.outputTokens > 0; })) {
        out.push_back(Column::output);
    }
    if (any([](const UsageRow& r) { return r.cacheReadTokens > 0; })) {
        out.push_back(Column::cacheRead);
    }
    if (any([](const UsageRow& r) { return r.cacheWriteTokens > 0; })) {
        out.push_back(Column::cacheWrite);
    }
    if (any([](const UsageRow& r) { return r.audioSeconds > 0; })) {
        out.push_back(Column::audio);
    }
    return out;
}

std::string_view UsageFold::head(Column column) {
    switch (column) {
    case Column::requests:
        return "REQUESTS";
    case Column::input:
        return "IN";
    case Column::output:
        return "OUT";
    case Column::cacheRead:
        return "CACHE RD";
    case Column::cacheWrite:
        return "CACHE WR";
    // Audio leaves the switch, so its title is also the return that closes the function; value is
    // built the same way.
    case Column::audio:
        break;
    }
    return "AUDIO MIN";
}

std::string UsageFold::value(Column column, const UsageRow& row) {
    switch (column) {
    case Column::requests:
        return count(row.requests);
    case Column::input:
        return count(row.inputTokens);
    case Column::output:
        return count(row.outputTokens);
    case Column::cacheRead:
        return count(row.cacheReadTokens);
    case Column::cacheWrite:
        return count(row.cacheWriteTokens);
    case Column::audio:
        break;
    }
    return minutes(row.audioSeconds);
}

std::string UsageFold::count(uint64_t n) {
    if (n == 0) {
        return "\u2014";
    }
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left: 1234567 gets one at i = 1
        // and i = 4, giving 1,234,567. The i > 0 test keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out.push_back(',');
        }
        out.push_back(digits[i]);
    }
    return out;
}

std::string UsageFold::minutes(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, is caught too.
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        return "\u2014";
    }
    return fixedText(seconds / 60.0, 1);
}

} // namespace corvane::app

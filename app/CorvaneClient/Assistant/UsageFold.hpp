#pragma once

#include <corvane/v1/ai.pb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// One row of the usage table: a period, provider, model and feature with their summed counts.
struct UsageRow {
    std::string period;
    std::string provider;
    std::string model;
    std::string feature;
    uint64_t requests = 0;
    uint64_t inputTokens = 0;
    uint64_t outputTokens = 0;
    uint64_t cacheReadTokens = 0;
    uint64_t cacheWriteTokens = 0;
    double audioSeconds = 0;

    // The four texts joined with NUL: unique within one fold.
    std::string id() const;
    bool operator==(const UsageRow&) const = default;
};

// The daemon's usage lines merged by day or month, newest period first, with a total row.
struct UsageFold {
    enum class Period { day, month };
    enum class Column { requests, input, output, cacheRead, cacheWrite, audio };

    static constexpr std::string_view note = "Days are UTC, as the providers count them. The numbers are "
                                             "what the workers reported; the provider's "
                                             "console shows what they cost.";
    static constexpr int dayViewDays = 30;

    std::vector<UsageRow> rows;
    UsageRow total;

    // Any range of lines: the mirror's list or a vector. Lines before the first day are left out.
    template <class Lines>
    UsageFold(const Lines& lines, Period by, const std::optional<std::string>& sinceDay = std::nullopt) {
        std::vector<const corvane::v1::UsageLine*> taken;
        for (const corvane::v1::UsageLine& line : lines) {
            taken.push_back(&line);
        }
        *this = fold(taken, by, sinceDay);
    }
    UsageFold() = default;

    static std::string_view rawValue(Period period);
    static std::optional<Period> period(std::string_view raw);
    // The UTC day `days` whole days before now, "yyyy-MM-dd".
    static std::string sinceDay(std::chrono::system_clock::time_point now, int days);
    // Requests always; any other count column only when a row has something in it.
    std::vector<Column> columns() const;
    static std::string_view head(Column column);
    static std::string value(Column column, const UsageRow& row);
    // "—" for 0, else digits grouped by three with commas.
    static std::string count(uint64_t n);
    // Minutes with one decimal, "—" unless above 0 and finite.
    static std::string minutes(double seconds);

    bool operator==(const UsageFold&) const = default;

private:
    static UsageFold fold(const std::vector<const corvane::v1::UsageLine*>& lines, Period by,
                          const std::optional<std::string>& sinceDay);
};

} // namespace corvane::app

#pragma once

#include "internal/ui/Style.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/ai.pb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// Greedy word wrap to a width in display columns; 0 or less: one line.
std::vector<std::string> wrapWords(const std::string& text, int width);
// Each wrapped line in the muted ink and a newline.
void writeWrapped(std::ostream& out, const ui::Style& style, const std::string& text);

// One provider, model and feature for one period.
struct usageRow {
    std::string period;
    std::string provider;
    std::string model;
    std::string feature;
    uint64_t requests = 0;
    uint64_t in = 0;
    uint64_t out = 0;
    uint64_t cacheRead = 0;
    uint64_t cacheWrite = 0;
    double audioSeconds = 0;
    void addLine(const corvane::v1::UsageLine& line);
};

// "30d", "12h", "1.5y", "0"; never negative.
Result<std::chrono::nanoseconds> parseUsageSince(std::string_view text);
// Lines summed by period ("day" or "month"), provider, model and feature, in key order.
std::vector<usageRow> usageRows(const std::vector<corvane::v1::UsageLine>& lines, const std::string& by);
// 1234567 as "1,234,567".
std::string groupDigits(uint64_t n);
MaybeError renderUsage(std::ostream& out, const ui::Style& style,
                       const std::vector<corvane::v1::UsageLine>& lines, const std::string& by);

// The wall clock the usage command counts from; tests replace it.
extern std::function<std::chrono::system_clock::time_point()> usageClock;

} // namespace corvane::tools::cli

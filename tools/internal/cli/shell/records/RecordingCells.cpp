/*
 * Formats the metadata of a recording as short table texts. Numbers arrive as strings, so they are
 * parsed strictly first, and what cannot be read becomes "-" or 0 instead of an error. The phrases
 * for dropped audio build on each other: droppedWords parses, droppedPhrase adds the gap count and
 * droppedAmount picks the unit.
 */
#include "internal/cli/shell/records/RecordingCells.hpp"

#include "internal/cli/shell/plots/Charts.hpp"
#include "internal/cli/shell/records/RecordTable.hpp"

#include <charconv>
#include <cstdio>
#include <optional>

namespace corvane::tools::cli {

namespace {

// The whole text must be one number that fits: "12x", " 12" and "+12" are refused, while "-12" is
// read, so callers test the sign themselves.
std::optional<int64_t> integer(const std::string& text) {
    int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

// The format must hold exactly one conversion, for a double. Output beyond 63 characters is cut.
std::string printed(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

} // namespace

std::string recordingMeta(const corvane::v1::Resource& r, const char* key) {
    const auto it = r.metadata().find(key);
    return it == r.metadata().end() ? std::string() : it->second;
}

// An unsigned parse takes no minus sign, so "-5" gives 0, as do overflow and a real "0"; callers
// cannot tell these apart.
uint64_t positiveNumber(const std::string& text) {
    uint64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        return 0;
    }
    return v;
}

std::string recordingClock(int64_t wallNs) {
    if (wallNs == 0) {
        return "-";
    }
    // The clock's own tick may be coarser than a nanosecond, so the conversion has to be explicit.
    const WallTime t{std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(wallNs))};
    return localTableTime(t, std::chrono::system_clock::now());
}

std::string recordingLength(const std::string& durationMs) {
    const auto ms = integer(durationMs);
    if (!ms || *ms <= 0) {
        return "-";
    }
    return forPhrase(std::chrono::milliseconds(*ms));
}

// Units are powers of 1024. Kilobytes have no decimals: 1536 bytes is 1.5, printed as "2 KB".
std::string recordingSize(uint64_t bytes) {
    const double b = static_cast<double>(bytes);
    if (bytes >= (1ull << 30)) {
        return printed("%.1f GB", b / static_cast<double>(1ull << 30));
    }
    if (bytes >= (1ull << 20)) {
        return printed("%.1f MB", b / static_cast<double>(1ull << 20));
    }
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    return printed("%.0f KB", b / 1024);
}

std::string droppedWords(const std::string& gaps, const std::string& droppedMs) {
    const auto n = integer(gaps);
    if (!n || *n <= 0) {
        return "-";
    }
    // The gap count decides whether anything is shown; an unreadable length counts as 0, giving "0
    // ms in 2 gaps".
    return droppedPhrase(*n, std::chrono::milliseconds(integer(droppedMs).value_or(0)));
}

std::string countOf(int64_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string droppedPhrase(int64_t gaps, std::chrono::nanoseconds dropped) {
    return droppedAmount(dropped) + " in " + countOf(gaps, "gap");
}

std::string droppedAmount(std::chrono::nanoseconds dropped) {
    // Milliseconds are truncated and seconds rounded: 99.9 ms is "99 ms", 100 ms is "0.1 s".
    if (dropped < std::chrono::milliseconds(100)) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(dropped).count()) + " ms";
    }
    return printed("%.1f s", std::chrono::duration<double>(dropped).count());
}

} // namespace corvane::tools::cli

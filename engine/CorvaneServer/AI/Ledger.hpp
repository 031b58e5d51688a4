#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <spdlog/logger.h>

#include "corvane/v1/ai.pb.h"

namespace corvane::server {

// The usage ledger: every booked UsageReport is appended as one proto3 JSON line to usage.jsonl and
// folded into per-day totals kept in memory. The file is compacted only when it is loaded, once per run:
// lines older than 400 days and lines that are not usage reports go then. Logs on "corvane.usage".
//
// A serial object: one mutex over its state. The mutex is also held across the ledger's own file I/O,
// because an append must land in the order of its fold and the compaction must not race an append; the
// ledger calls no other object, so this cannot deadlock.
class Ledger {
public:
    // What add() folded: the line as it stands now and the ledger's version after the fold.
    struct Added {
        corvane::v1::UsageLine line;
        std::uint64_t version = 0;
    };

    static constexpr const char* kFileName = "usage.jsonl";
    // How long a report is kept: 400 days.
    static constexpr std::int64_t retentionNs = 400LL * 86'400 * 1'000'000'000;

    // path: the ledger file, "<record store directory>/usage.jsonl".
    explicit Ledger(std::string path);

    const std::string& path() const noexcept { return path_; }

    // Reads the file once per run (later calls return at once, also after a failed read). nowNs: the
    // real time (WallClock::realNowNs()) that decides which reports have expired.
    void load(std::int64_t nowNs);

    // Loads, stamps an at_ns of 0 with WallClock::nowNs(), appends the report and folds it. A failed
    // append is logged and the fold happens anyway: this never fails.
    Added add(corvane::v1::UsageReport report);

    // The folded lines that match, sorted by day, then provider, model, feature and scope; an empty
    // request gives every line. A line keeps the whole UTC day in which since_ns falls.
    std::vector<corvane::v1::UsageLine> lines(const corvane::v1::GetUsageRequest& request);

    // Reports folded since start, loaded ones included.
    std::uint64_t version() const;

    // Provider, model, feature, scope and day joined by U+001F: the session's map key of a line.
    static std::string key(const corvane::v1::UsageLine& line);
    // The UTC calendar day of a time, "YYYY-MM-DD"; the time is taken as seconds in double precision.
    static std::string utcDay(std::int64_t ns);

private:
    // Ordered as lines() sorts, so the map's own order is the answer's.
    struct Key {
        std::string day, provider, model, feature, scope;
        friend auto operator<=>(const Key& a, const Key& b) {
            return std::tie(a.day, a.provider, a.model, a.feature, a.scope) <=>
                   std::tie(b.day, b.provider, b.model, b.feature, b.scope);
        }
        friend bool operator==(const Key&, const Key&) = default;
    };

    void loadLocked(std::int64_t nowNs);
    void rewriteLocked(const std::vector<std::string>& kept);
    void appendLocked(const corvane::v1::UsageReport& report);
    const corvane::v1::UsageLine& foldLocked(const corvane::v1::UsageReport& report);

    const std::string path_;
    const std::shared_ptr<spdlog::logger> log_;

    mutable std::mutex mutex_;
    std::map<Key, corvane::v1::UsageLine> lines_;
    std::uint64_t version_ = 0;
    bool loaded_ = false;
};

} // namespace corvane::server

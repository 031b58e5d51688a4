/*
 * Books usage reports in two places: a JSON line appended to a file, and a running total in a map
 * keyed by day, provider, model, feature and scope. Whichever of load(), add() or lines() comes
 * first reads the file, drops expired and unusable lines, and folds the rest through the same
 * foldLocked() that new reports use. Methods ending in Locked expect the caller to hold mutex_,
 * which is not recursive, so they must not call the public ones. File trouble is logged and the
 * totals in memory carry on.
 */
#include "CorvaneServer/AI/Ledger.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <google/protobuf/util/json_util.h>

#include "CorvaneServer/AI/PrivateFile.hpp"
#include "CorvaneServer/PrivateDirectory.hpp"
#include "CorvaneServer/RepairedUtf8.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

namespace {

// Sums stop at the limit instead of wrapping back to small numbers.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    // Subtracting on the right keeps the test itself from overflowing: with a two below the
    // maximum and b = 5, 5 > 2 holds and the maximum is returned.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

const std::string& scopeOf(const corvane::v1::UsageReport& report) {
    return report.job_id().empty() ? report.conversation_id() : report.job_id();
}

// A report whose audio_seconds is NaN, infinite or negative would poison its day's total at every load;
// the Usage service refuses such reports, and a line carrying one is treated as not a usage report.
bool bookable(const corvane::v1::UsageReport& report) {
    return std::isfinite(report.audio_seconds()) && report.audio_seconds() >= 0.0;
}

// The whole file, or nothing when it is missing or cannot be read (a directory included).
std::optional<std::string> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::close(fd);
            // Only a read of 0 bytes is the end of the file; after an error the part already read
            // is thrown away, so a half-read file does not pass for the whole.
            return got == 0 ? std::optional<std::string>(std::move(bytes)) : std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string systemErrorText(int error) {
    return engine::EngineError::internalError(std::strerror(error)).description();
}

} // namespace

Ledger::Ledger(std::string path) : path_(std::move(path)), log_(engine::logger("corvane.usage")) {}

void Ledger::load(std::int64_t nowNs) {
    std::lock_guard lock(mutex_);
    loadLocked(nowNs);
}

Ledger::Added Ledger::add(corvane::v1::UsageReport report) {
    std::lock_guard lock(mutex_);
    // The load must come before the append: the other way round, the load would read the new line
    // back and the fold below would count it a second time.
    loadLocked(engine::WallClock::realNowNs());
    if (report.at_ns() == 0)
        report.set_at_ns(engine::WallClock::nowNs());
    appendLocked(report);
    // Braced initialisers run left to right, so version_ is read after the fold; the line is
    // copied out while the lock is held.
    return Added{foldLocked(report), version_};
}

std::vector<corvane::v1::UsageLine> Ledger::lines(const corvane::v1::GetUsageRequest& request) {
    std::lock_guard lock(mutex_);
    loadLocked(engine::WallClock::realNowNs());
    const std::string limitDay = request.since_ns() > 0 ? utcDay(request.since_ns()) : std::string();
    std::vector<corvane::v1::UsageLine> matching;
    for (const auto& [key, line] : lines_) {
        // Year-first, zero-padded days sort as text in calendar order: with a limit of 2024-03-05,
        // a line of 2024-02-28 is left out and one of 2024-03-05 stays.
        if (!limitDay.empty() && key.day < limitDay)
            continue;
        if (!request.provider().empty() && request.provider() != key.provider)
            continue;
        if (!request.feature().empty() && request.feature() != key.feature)
            continue;
        if (!request.scope_id().empty() && request.scope_id() != key.scope)
            continue;
        matching.push_back(line);
    }
    return matching;
}

std::uint64_t Ledger::version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

std::string Ledger::key(const corvane::v1::UsageLine& line) {
    constexpr char separator = '\x1f';
    return line.provider() + separator + line.model() + separator + line.feature() + separator +
           line.scope_id() + separator + line.day();
}

std::string Ledger::utcDay(std::int64_t ns) {
    const double seconds = static_cast<double>(ns) / 1e9;
    // floor() and not a cast alone, so times before 1970 round down: -1 ns becomes second -1,
    // which is 1969-12-31, where truncation would give 0 and 1970-01-01.
    const auto whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm parts{};
    ::gmtime_r(&whole, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return text;
}

void Ledger::loadLocked(std::int64_t nowNs) {
    if (loaded_)
        return;
    loaded_ = true;
    const std::optional<std::string> bytes = readFile(path_);
    if (!bytes)
        return;
    const std::string text = repairedUtf8(*bytes);
    // Guards the subtraction from signed overflow; a report exactly at the cutoff is kept, as the
    // test below is strict.
    const std::int64_t cutoff = nowNs < std::numeric_limits<std::int64_t>::min() + retentionNs
                                    ? std::numeric_limits<std::int64_t>::min()
                                    : nowNs - retentionNs;

    google::protobuf::util::JsonParseOptions options;
    // A line with fields this build does not know still counts, and kept holds its text rather
    // than the parsed message, so a compaction does not lose those fields.
    options.ignore_unknown_fields = true;
    std::vector<std::string> kept;
    std::size_t bad = 0;
    std::size_t expired = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline is still parsed; start then lands one past the end and
        // stops the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string_view piece(text.data() + start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        corvane::v1::UsageReport report;
        if (!google::protobuf::util::JsonStringToMessage(std::string(piece), &report, options).ok() ||
            !bookable(report)) {
            ++bad;
            continue;
        }
        if (report.at_ns() < cutoff) {
            ++expired;
            continue;
        }
        kept.emplace_back(piece);
        foldLocked(report);
    }
    if (bad > 0)
        log_->warn("{}: {} lines are not usage reports; skipping them", path_, bad);
    if (bad > 0 || expired > 0)
        rewriteLocked(kept);
}

// Writes an empty file when nothing was kept. If the replacement fails, the old lines are filtered
// again at the next run's load, and the totals do not depend on it.
void Ledger::rewriteLocked(const std::vector<std::string>& kept) {
    std::string text;
    for (const std::string& piece : kept) {
        text += piece;
        text += '\n';
    }
    try {
        writePrivateFile(text, path_);
    } catch (const PrivateFileError& error) {
        log_->error("cannot rewrite {}: {}", path_, error.message());
    }
}

void Ledger::appendLocked(const corvane::v1::UsageReport& report) {
    std::string line;
    // The encoder's default output has no line breaks and escapes those inside strings, so one
    // report is exactly one line.
    if (!google::protobuf::util::MessageToJsonString(report, &line).ok()) {
        log_->error("cannot append to {}: {}", path_,
                    engine::EngineError::internalError("the report does not encode as JSON").description());
        return;
    }
    line += '\n';

    // The store holds what the user asked of the assistants: its directory is made private (0700).
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    if (!parent.empty())
        error = createPrivateDirectories(parent.string());
    if (error) {
        log_->error("cannot append to {}: {}", path_, error.message());
        return;
    }
    // Opened for reading too, to see whether a torn earlier append left the file without its last
    // newline: one is written first, so that fragment costs one line at the next load and not two.
    const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        log_->error("cannot append to {}: {}", path_, systemErrorText(errno));
        return;
    }
    struct stat status {};
    char last = '\n';
    // last starts as a newline, so an empty file or a failed fstat() or pread() adds nothing. A
    // file that ends in the middle of a record gets a newline before the new one.
    if (::fstat(fd, &status) == 0 && status.st_size > 0 && ::pread(fd, &last, 1, status.st_size - 1) == 1 &&
        last != '\n')
        line.insert(line.begin(), '\n');
    // One write() of the whole record with O_APPEND puts it at the current end of the file. A
    // short write sets no errno, so EIO stands in for it; errno is taken before close() can change
    // it.
    const ssize_t written = ::write(fd, line.data(), line.size());
    const int writeError = written < 0 ? errno : EIO;
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size()))
        log_->error("cannot append to {}: {}", path_, systemErrorText(writeError));
}

const corvane::v1::UsageLine& Ledger::foldLocked(const corvane::v1::UsageReport& report) {
    Key key{utcDay(report.at_ns()), report.provider(), report.model(), report.feature(), scopeOf(report)};
    auto [entry, added] = lines_.try_emplace(key);
    corvane::v1::UsageLine& line = entry->second;
    if (added) {
        line.set_provider(key.provider);
        line.set_model(key.model);
        line.set_feature(key.feature);
        line.set_scope_id(key.scope);
        line.set_day(key.day);
        // Without this start value the max() below would compare with 0 and turn a time before
        // 1970 into 0.
        line.set_last_at_ns(report.at_ns());
    }
    line.set_requests(saturatingAdd(line.requests(), report.requests()));
    line.set_input_tokens(saturatingAdd(line.input_tokens(), report.input_tokens()));
    line.set_output_tokens(saturatingAdd(line.output_tokens(), report.output_tokens()));
    line.set_cache_read_tokens(saturatingAdd(line.cache_read_tokens(), report.cache_read_tokens()));
    line.set_cache_write_tokens(saturatingAdd(line.cache_write_tokens(), report.cache_write_tokens()));
    line.set_audio_seconds(line.audio_seconds() + report.audio_seconds());
    line.set_last_at_ns(std::max(line.last_at_ns(), report.at_ns()));
    ++version_;
    return line;
}

} // namespace corvane::server

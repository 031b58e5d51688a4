#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/ThreadStart.hpp"

namespace corvane::engine {

namespace detail {
// One cache line per name, so that threads marking different steps do not share a line.
struct alignas(64) SignpostCounters {
    std::atomic<std::uint64_t> intervals{0};
    std::atomic<std::uint64_t> intervalNs{0};
    std::atomic<std::uint64_t> events{0};
};
inline std::atomic<bool> signpostsEnabled{false};
inline std::atomic<std::uint64_t> signpostThreads{0};
// Per thread: its slot in the top 24 bits, a count below, so that making an identifier shares
// no cache line between threads.
inline thread_local std::uint64_t nextSignpostID = 0;
inline std::uint64_t makeSignpostID() noexcept {
    std::uint64_t& next = nextSignpostID;
    if (next == 0) [[unlikely]]
        next = (signpostThreads.fetch_add(1, std::memory_order_relaxed) + 1) << 40;
    return next++;
}
inline std::array<SignpostCounters, 10> signpostCounters{};
} // namespace detail

// Marks of the sample path's steady work. They cost one relaxed load while off; while on (the
// "corvane.signpost" logger at trace level) they count intervals and sum their durations per name,
// and SignpostReporter writes the totals once a second. The marks never lock, allocate or log.
class Signpost {
public:
    enum class Name : std::uint8_t {
        blockIngest,
        channelProcess,
        ladderPass,
        ringOverrun, // an event, not an interval
        demodulate,
        fft,
        audioWrite,
        frameRingWrite,
        persistenceAdd,
        sweepRow,
    };
    static constexpr std::size_t nameCount = 10;

    // Ties an interval's end to its begin; kept on the caller's stack.
    struct Token {
        std::uint64_t id = 0; // 0 is the null identifier
        bool active = false;
        std::int64_t startNs = 0; // monotonic clock at begin
    };

    struct Totals {
        std::uint64_t intervals = 0;  // ended intervals
        std::uint64_t intervalNs = 0; // their summed durations
        std::uint64_t events = 0;
    };

    static bool isEnabled() noexcept { return detail::signpostsEnabled.load(std::memory_order_relaxed); }

    static Token begin(Name) noexcept {
        if (!isEnabled())
            return Token{};
        return Token{detail::makeSignpostID(), true, monotonicNs()};
    }

    // Closes an interval that was begun while on, even if signposts went off meanwhile.
    static void end(Name name, Token token) noexcept {
        if (!token.active)
            return;
        detail::SignpostCounters& c = detail::signpostCounters[static_cast<std::size_t>(name)];
        const std::int64_t elapsed = monotonicNs() - token.startNs;
        c.intervals.fetch_add(1, std::memory_order_relaxed);
        c.intervalNs.fetch_add(elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0,
                               std::memory_order_relaxed);
    }

    static void event(Name name) noexcept {
        if (isEnabled())
            detail::signpostCounters[static_cast<std::size_t>(name)].events.fetch_add(
                1, std::memory_order_relaxed);
    }

    // "blockIngest" ... "sweepRow".
    static std::string_view text(Name name) noexcept;

    // Counts since the process started.
    static Totals totals(Name name) noexcept;

    // Turns the marks on or off by hand; refreshEnabled() follows the signpost logger's level.
    static void setEnabled(bool enabled) noexcept {
        detail::signpostsEnabled.store(enabled, std::memory_order_relaxed);
    }
    static void refreshEnabled();

private:
    static std::int64_t monotonicNs() noexcept {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// Off the sample path: once a second follows the signpost logger's level and, while on, writes at
// trace level what each name did since the last report. Stops and joins when destroyed.
class SignpostReporter {
public:
    // start starts the reporting thread (a plain std::jthread when empty). When none can start, the
    // marks are turned off again and EngineError INTERNAL says why.
    explicit SignpostReporter(std::chrono::milliseconds period = std::chrono::seconds(1),
                              const JThreadStart& start = {});
    ~SignpostReporter();
    SignpostReporter(const SignpostReporter&) = delete;
    SignpostReporter& operator=(const SignpostReporter&) = delete;

    // One report now; the thread calls it every period.
    void reportOnce();

private:
    std::mutex mutex_; // orders reportOnce() calls
    std::array<Signpost::Totals, Signpost::nameCount> last_{};
    std::jthread thread_;
};

} // namespace corvane::engine

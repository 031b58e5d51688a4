/*
 * Turns the counters raised by the marks into trace lines. The reporter takes the running totals
 * as its baseline; then its thread wakes each period, follows the logger's level again and logs
 * the difference since the last pass. The counters are not reset by a report, so totals() keeps
 * counting from process start.
 */
#include "EngineCore/Signpost.hpp"

#include <condition_variable>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::engine {

namespace {

// Indexed by the value of Signpost::Name, so the texts must stand in the enum's order.
constexpr std::string_view nameTexts[Signpost::nameCount] = {
    "blockIngest", "channelProcess", "ladderPass",     "ringOverrun",    "demodulate",
    "fft",         "audioWrite",     "frameRingWrite", "persistenceAdd", "sweepRow",
};

const std::shared_ptr<spdlog::logger>& signpostLogger() {
    static const auto log = logger("corvane.signpost");
    return log;
}

} // namespace

static_assert(Signpost::nameCount == std::size(nameTexts));

std::string_view Signpost::text(Name name) noexcept {
    return nameTexts[static_cast<std::size_t>(name)];
}

// Three separate relaxed loads: an interval ending meanwhile may show in one number and not yet in
// another.
Signpost::Totals Signpost::totals(Name name) noexcept {
    const auto& c = detail::signpostCounters[static_cast<std::size_t>(name)];
    return Totals{c.intervals.load(std::memory_order_relaxed), c.intervalNs.load(std::memory_order_relaxed),
                  c.events.load(std::memory_order_relaxed)};
}

void Signpost::refreshEnabled() {
    setEnabled(signpostLogger()->should_log(spdlog::level::trace));
}

SignpostReporter::SignpostReporter(std::chrono::milliseconds period, const JThreadStart& start) {
    Signpost::refreshEnabled();
    // Counts made before this reporter existed pass as already reported. The baseline is filled
    // before the thread starts, so it needs no lock here.
    for (std::size_t i = 0; i < Signpost::nameCount; ++i)
        last_[i] = Signpost::totals(static_cast<Signpost::Name>(i));
    const auto noThread = threadStartFailure([&] {
        thread_ = startJThread(start, [this, period](std::stop_token stop) {
            setCurrentThreadName("signposts");
            // Local to the thread because nobody notifies them: the stop token alone cuts a wait
            // short, so destruction does not sit out a period.
            std::mutex waitMutex;
            std::condition_variable_any wake;
            std::unique_lock lock(waitMutex);
            // The predicate never holds: the wait ends at each period or when stop is requested.
            while (!stop.stop_requested()) {
                wake.wait_for(lock, stop, period, [] { return false; });
                if (stop.stop_requested())
                    break;
                reportOnce();
            }
        });
    });
    if (noThread) {
        // Nobody would report what the marks count.
        Signpost::setEnabled(false);
        throw EngineError::internalError("signpost report thread could not start: " + *noThread);
    }
}

SignpostReporter::~SignpostReporter() {
    // The thread uses mutex_ and last_ through `this`, so it must have ended before they are
    // destroyed.
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
}

void SignpostReporter::reportOnce() {
    Signpost::refreshEnabled();
    std::lock_guard lock(mutex_);
    const auto& log = signpostLogger();
    for (std::size_t i = 0; i < Signpost::nameCount; ++i) {
        const auto name = static_cast<Signpost::Name>(i);
        // If 1000 intervals were counted before and 1250 now, with 5,000,000 ns added, the line
        // reports 250 intervals and 20,000 ns on average.
        const Signpost::Totals now = Signpost::totals(name);
        const Signpost::Totals& before = last_[i];
        const std::uint64_t intervals = now.intervals - before.intervals;
        const std::uint64_t intervalNs = now.intervalNs - before.intervalNs;
        const std::uint64_t events = now.events - before.events;
        // Moves on even when the logger drops the lines, so old counts do not turn up in a later
        // report.
        last_[i] = now;
        // Also keeps the average from dividing by zero.
        if (intervals > 0)
            log->trace("{}: {} intervals, {} ns in all, {} ns on average", Signpost::text(name), intervals,
                       intervalNs, intervalNs / intervals);
        if (events > 0)
            log->trace("{}: {} events", Signpost::text(name), events);
    }
}

} // namespace corvane::engine

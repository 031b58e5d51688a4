#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/ThreadStart.hpp"

namespace corvane::server {

// The daemon's one service for short timers: presence grace periods, playback position tickers,
// unread-stream reapers. Deadlines are on the steady clock; expiries run on a small pool of worker
// threads, so a job that blocks (a reap waits on engines) holds up only its own worker.
//
// Jobs must hold what they call back weakly (std::weak_ptr) and do nothing once it is gone. Stop the
// service before the objects its jobs reach are destroyed: stop() waits for running jobs and drops the
// pending ones.
//
// A ticker (the 250 ms position ticker of a playback) is one repeating entry: scheduleRepeating runs
// its job `period` after the previous run ended, for as long as the job returns true and the entry is
// not cancelled; its TimerID stays the same for its whole life.
class TimerService {
public:
    using Clock = std::chrono::steady_clock;
    using TimerID = std::uint64_t; // never 0
    using Job = std::function<void()>;
    using RepeatingJob = std::function<bool()>; // false ends the ticker

    static constexpr std::size_t defaultWorkers = 4;

    // start starts each worker (a plain std::thread when empty). Throws EngineError INTERNAL when a
    // worker cannot start, once the ones already started have ended.
    explicit TimerService(std::size_t workers = defaultWorkers, engine::ThreadStart start = {});
    // Stops the service (see stop()).
    ~TimerService();
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // Runs job once, `delay` from now. After stop() the job is dropped unrun.
    TimerID schedule(Clock::duration delay, Job job);
    // Runs job `period` from now, then `period` after each run that returned true.
    TimerID scheduleRepeating(Clock::duration period, RepeatingJob job);

    // Drops a pending entry; a run under way finishes, but a ticker is not run again. True when the
    // entry was pending (its next run will not happen). Unknown or finished identifiers are ignored.
    bool cancel(TimerID id);

    // Drops every pending entry, waits for the runs under way and ends the workers. Later schedules are
    // dropped. Idempotent. Must not be called from one of the service's own jobs.
    void stop();

    // Pending entries (a ticker between runs counts); for tests.
    std::size_t pending() const;

private:
    struct Entry {
        Clock::time_point when;
        RepeatingJob job;
        Clock::duration period{}; // zero for a one-shot entry
    };

    void work();
    TimerID add(Clock::time_point when, RepeatingJob job, Clock::duration period);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::pair<Clock::time_point, TimerID>, Entry> queue_; // in deadline order
    std::unordered_map<TimerID, Clock::time_point> deadlines_;     // pending entries
    std::unordered_set<TimerID> running_;                          // entries whose job runs now
    std::unordered_set<TimerID> cancelledWhileRunning_;
    TimerID nextID_ = 1;
    bool stopped_ = false;
    std::vector<std::thread> workers_;
};

} // namespace corvane::server

/*
 * Worker threads share one queue ordered by deadline and, for equal deadlines, by TimerID; each
 * takes the front entry once it is due and runs its job with mutex_ released. deadlines_ leads
 * from an identifier to its place in queue_, so the two change together under the lock. While a
 * job runs, its identifier is in running_ instead, and a ticker that goes on moves back
 * afterwards. Jobs and their captures are destroyed outside the lock, as they may call back into
 * the service.
 */
#include "CorvaneServer/TimerService.hpp"

#include <algorithm>
#include <string>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/Precondition.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::server {

TimerService::TimerService(std::size_t workers, engine::ThreadStart start) {
    workers = std::max<std::size_t>(workers, 1);
    // Reserved up front so that push_back allocates nothing while it holds a running thread:
    // destroying a joinable std::thread ends the process.
    workers_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        const auto noThread = engine::threadStartFailure([&] {
            workers_.push_back(engine::startThread(start, [this, i] {
                engine::setCurrentThreadName("timer" + std::to_string(i));
                work();
            }));
        });
        if (noThread) {
            stop(); // the destructor does not run for a constructor that throws
            throw engine::EngineError::internalError("timer worker thread could not start: " + *noThread);
        }
    }
}

TimerService::~TimerService() {
    stop();
}

TimerService::TimerID TimerService::schedule(Clock::duration delay, Job job) {
    return add(
        Clock::now() + delay,
        [job = std::move(job)] {
            job();
            return false;
        },
        Clock::duration::zero());
}

TimerService::TimerID TimerService::scheduleRepeating(Clock::duration period, RepeatingJob job) {
    // Zero marks a one-shot entry, so a period of zero is stored as one clock tick and the ticker
    // still repeats.
    return add(Clock::now() + period, std::move(job), std::max(period, Clock::duration(1)));
}

TimerService::TimerID TimerService::add(Clock::time_point when, RepeatingJob job, Clock::duration period) {
    std::lock_guard lock(mutex_);
    const TimerID id = nextID_++;
    if (stopped_)
        return id; // dropped: it never runs
    // Idle workers already wait for the front deadline, so only a new front needs a wake-up.
    const bool earliest = queue_.empty() || when < queue_.begin()->first.first;
    queue_.emplace(std::pair(when, id), Entry{when, std::move(job), period});
    deadlines_.emplace(id, when);
    if (earliest)
        wake_.notify_one();
    return id;
}

bool TimerService::cancel(TimerID id) {
    Entry dropped; // its job (and what it captured) is destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        // The entry has left the queue; the mark makes work() drop a ticker when its run ends.
        if (running_.contains(id)) {
            cancelledWhileRunning_.insert(id);
            return false;
        }
        auto deadline = deadlines_.find(id);
        if (deadline == deadlines_.end())
            return false;
        auto entry = queue_.find(std::pair(deadline->second, id));
        dropped = std::move(entry->second);
        queue_.erase(entry);
        deadlines_.erase(deadline);
    }
    return true;
}

void TimerService::stop() {
    // Outlives the lock and the joins below, so the captures go last, with stopped_ already set.
    std::map<std::pair<Clock::time_point, TimerID>, Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        for (const auto& worker : workers_)
            engine::precondition(worker.get_id() != std::this_thread::get_id(),
                                 "TimerService::stop called from one of its own jobs");
        stopped_ = true;
        dropped.swap(queue_);
        deadlines_.clear();
    }
    wake_.notify_all();
    for (auto& worker : workers_) {
        if (worker.joinable())
            worker.join();
    }
}

// An entry whose job is running has left the queue and is not counted.
std::size_t TimerService::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void TimerService::work() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = queue_.begin();
        // A copy: another worker may erase the entry while this one waits.
        const Clock::time_point deadline = first->first.first;
        if (deadline > Clock::now()) {
            wake_.wait_until(lock, deadline);
            continue;
        }
        const TimerID id = first->first.second;
        Entry entry = std::move(first->second);
        queue_.erase(first);
        deadlines_.erase(id);
        // Done under the same lock hold as the removal, so cancel() finds the identifier either
        // pending or running, with no gap between.
        running_.insert(id);
        // Another entry may be due as well: let an idle worker look.
        if (!queue_.empty())
            wake_.notify_one();

        lock.unlock();
        const bool again = entry.job();
        lock.lock();

        running_.erase(id);
        const bool cancelled = cancelledWhileRunning_.erase(id) > 0;
        if (again && entry.period != Clock::duration::zero() && !cancelled && !stopped_) {
            // Counted from the end of the run: a 250 ms ticker whose job takes 40 ms starts about
            // every 290 ms.
            const auto when = Clock::now() + entry.period;
            entry.when = when;
            queue_.emplace(std::pair(when, id), std::move(entry));
            deadlines_.emplace(id, when);
        } else if (entry.job) {
            // Destroy the job's captures without the lock: they may release objects whose
            // destructors schedule or cancel timers.
            auto job = std::move(entry.job);
            lock.unlock();
            job = nullptr;
            lock.lock();
        }
    }
}

} // namespace corvane::server

/*
 * Runs queued closures on one thread that shares a State block with its owner, so the thread can
 * outlive the FifoWorker. start() opens the queue and numbers the run, post() fills it, and stop()
 * closes it and lets the thread drain what is left. The run number tells a detached thread that a
 * newer one has taken over.
 */
#include "EngineCore/Devices/FifoWorker.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <utility>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::engine {

struct FifoWorker::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool accepting = false;
    // A thread serves one run; a stop that detached its thread leaves that thread an old run number.
    std::uint64_t run = 0;
    // Ends the thread once the queue is empty, not at once.
    bool stopRequested = false;
    std::thread::id workerID;
};

FifoWorker::FifoWorker(std::string threadName, ThreadStart start)
    : threadName_(std::move(threadName)), start_(std::move(start)), state_(std::make_shared<State>()) {}

FifoWorker::~FifoWorker() {
    stop();
}

void FifoWorker::start() {
    std::lock_guard control(controlMutex_);
    std::uint64_t run = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->accepting)
            return;
        state_->accepting = true;
        state_->stopRequested = false;
        // If run 1 was detached by a stop on its own thread, the next start makes run 2, and the
        // old thread returns when it sees that 2 is not its number.
        run = ++state_->run;
    }
    const auto noThread = threadStartFailure([&] {
        thread_ = startThread(start_, [state = state_, run, name = threadName_] { serve(state, run, name); });
    });
    if (noThread) {
        {
            std::lock_guard lock(state_->mutex);
            state_->accepting = false;
        }
        throw EngineError::internalError(threadName_ + " thread could not start: " + *noThread);
    }
}

void FifoWorker::stop() {
    std::lock_guard control(controlMutex_);
    bool ownThread = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->accepting = false;
        state_->stopRequested = true;
        ownThread = state_->workerID == std::this_thread::get_id();
    }
    state_->wake.notify_all();
    if (!thread_.joinable())
        return;
    // A thread cannot join itself, so the worker's own thread is let go and finishes the queue by
    // itself.
    if (ownThread)
        thread_.detach();
    else
        thread_.join();
}

bool FifoWorker::post(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->accepting)
            return false;
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
    return true;
}

bool FifoWorker::onWorkerThread() const {
    std::lock_guard lock(state_->mutex);
    return state_->workerID == std::this_thread::get_id();
}

void FifoWorker::serve(const std::shared_ptr<State>& state, std::uint64_t run, const std::string& name) {
    setCurrentThreadName(name);
    std::unique_lock lock(state->mutex);
    state->workerID = std::this_thread::get_id();
    for (;;) {
        state->wake.wait(lock,
                         [&] { return !state->tasks.empty() || state->stopRequested || state->run != run; });
        // Tested before the queue, so the tasks still waiting are left to the newer thread.
        if (state->run != run)
            return; // a later start() has its own thread
        if (state->tasks.empty()) {
            state->workerID = {};
            return; // stop requested and everything queued has run
        }
        auto task = std::move(state->tasks.front());
        state->tasks.pop_front();
        // Unlocked while the task runs, so the task can call post() or onWorkerThread() itself.
        lock.unlock();
        task();
        task = nullptr; // drop what the task captured before taking the lock again
        lock.lock();
    }
}

} // namespace corvane::engine

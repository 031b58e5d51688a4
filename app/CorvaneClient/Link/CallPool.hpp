#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/ThreadStart.hpp"

namespace corvane::app {

// A call the pool no longer takes because it was stopped.
class CallRefused : public std::runtime_error {
public:
    CallRefused() : std::runtime_error("the app is quitting") {}
};

// A call the pool had no thread for: the system would start none. Nothing of the call ran.
class CallUnstarted : public std::runtime_error {
public:
    explicit CallUnstarted(const std::string& reason)
        : std::runtime_error("the app could not start a thread for the call: " + reason) {}
};

// A few named threads for the blocking work the GUI thread hands off: "corvane.call" for daemon
// calls, "corvane.files" at a lower priority for file reads and writes. With no threads a job runs
// at once on the submitting thread, as the tests' files pool does.
class CallPool {
public:
    using Job = std::function<void()>;

    // A thread of its own for every job, gone when the job ends: for the calls that wait on the
    // daemon without a bound, so however many of them a stalled daemon holds, none keeps another
    // call waiting for a thread.
    struct ThreadEach {
        const char* name = "corvane.wait";
        ThreadStart start; // empty: a plain thread
    };

    // Throws CallUnstarted when one of the threads cannot start, once those started have ended.
    explicit CallPool(int threads, const char* name = "corvane.call", int niceness = 0,
                      ThreadStart start = {});
    explicit CallPool(ThreadEach each);
    ~CallPool();
    CallPool(const CallPool&) = delete;
    CallPool& operator=(const CallPool&) = delete;

    // False once stopped: the job is dropped. A pool of a thread each throws CallUnstarted when the
    // job's thread cannot start.
    bool submit(Job job);
    // Takes no new job; jobs queued run; waits up to the bound for the threads, then leaves the rest
    // detached (they hold nothing but their job). True when every thread was joined, or, for a
    // thread each, when every job had ended.
    bool stop(std::chrono::milliseconds bound);

private:
    // Shared with the threads, so one left detached never touches a destroyed pool.
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        std::condition_variable exited;
        std::deque<Job> jobs;
        int running = 0;
        bool stopping = false;
    };
    static void work(const std::shared_ptr<Shared>& shared);
    bool startOwn(Job job);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::vector<std::thread> threads_;
    // Set for a pool of a thread each.
    std::optional<ThreadEach> each_;
};

} // namespace corvane::app

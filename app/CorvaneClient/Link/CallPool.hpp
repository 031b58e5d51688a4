#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvane::app {

// A call the pool no longer takes because it was stopped.
class CallRefused : public std::runtime_error {
public:
    CallRefused() : std::runtime_error("the app is quitting") {}
};

// A few named threads for the blocking work the GUI thread hands off: "corvane.call" for daemon
// calls, "corvane.files" at a lower priority for file reads and writes. With no threads a job runs
// at once on the submitting thread, as the tests' files pool does.
class CallPool {
public:
    using Job = std::function<void()>;

    explicit CallPool(int threads, const char* name = "corvane.call", int niceness = 0);
    ~CallPool();
    CallPool(const CallPool&) = delete;
    CallPool& operator=(const CallPool&) = delete;

    // False once stopped: the job is dropped.
    bool submit(Job job);
    // Takes no new job; jobs queued run; waits up to the bound for the threads, then leaves the rest
    // detached (they hold nothing but their job). True when every thread was joined.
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

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::vector<std::thread> threads_;
};

} // namespace corvane::app

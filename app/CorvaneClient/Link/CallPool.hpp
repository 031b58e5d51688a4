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

// A few threads ("corvane.call") for the blocking calls the GUI thread hands off.
class CallPool {
public:
    using Job = std::function<void()>;

    explicit CallPool(int threads);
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

#pragma once

#include "common/ThreadStart.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::tools::mcp {

// A fixed set of threads running queued work in order of arrival.
class WorkerPool {
public:
    // Throws std::runtime_error saying so when a thread cannot start, once those started have ended.
    explicit WorkerPool(size_t threads, const common::JThreadStart& start = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False once stop began; the work is then not run.
    bool post(std::function<void()> work);
    // Runs what is queued, then joins the threads.
    void stop();

private:
    void run();

    std::mutex mu_;
    std::condition_variable_any cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::jthread> threads_;
};

} // namespace corvane::tools::mcp

/*
 * Runs posted work on a fixed number of threads. post() queues under mu_ and wakes one worker,
 * which takes the work in run(); stop() sets stopping_, wakes all workers and joins them. A worker
 * leaves only when the queue is empty, so work accepted before the stop still runs.
 */
#include "internal/mcp/WorkerPool.hpp"

#include <pthread.h>

#include <stdexcept>

namespace corvane::tools::mcp {

WorkerPool::WorkerPool(size_t threads, const common::JThreadStart& start) {
    // Room first: once a thread runs, keeping it cannot fail.
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        if (const auto noThread = common::threadStartFailure([&] {
                threads_.push_back(common::startJThread(start, [this](std::stop_token) {
                    pthread_setname_np(pthread_self(), "mcp call");
                    run();
                }));
            })) {
            // The workers wait for stop(), not for their stop token: end those that started.
            stop();
            throw std::runtime_error("the thread for MCP calls could not start: " + *noThread);
        }
    }
}

WorkerPool::~WorkerPool() {
    stop();
}

bool WorkerPool::post(std::function<void()> work) {
    {
        std::lock_guard lock(mu_);
        // Tested under the same lock that stop() sets it under, so no work can enter the queue
        // after the workers have found it empty and left.
        if (stopping_) {
            return false;
        }
        queue_.push_back(std::move(work));
    }
    cv_.notify_one();
    return true;
}

// A repeated call, as from the destructor after an explicit stop, finds no thread left to join.
// Work in the pool must not call it, since a thread cannot join itself.
void WorkerPool::stop() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (std::jthread& t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // The wait ended with nothing queued, so stopping_ must be set.
            if (queue_.empty()) {
                return;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs without the lock, so other workers can take work meanwhile and this work may itself
        // post more.
        work();
    }
}

} // namespace corvane::tools::mcp

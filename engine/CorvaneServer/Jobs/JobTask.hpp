#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "common/ThreadStart.hpp"

namespace corvane::server {

// The thread of one job and the sign that its body has returned. The store never joins a thread that
// may not end: it waits for the sign with a bound first.
class JobTask {
    struct End;

public:
    using Body = std::function<void(std::stop_token)>;

    // The sign that the body has returned, kept apart from the task so it can be waited on without
    // the store's lock while the task itself moves or goes.
    class Ending {
    public:
        // True once the body has returned, waiting until `deadline` at most; true for a task without
        // a thread.
        bool waitUntil(std::chrono::steady_clock::time_point deadline) const;

    private:
        friend class JobTask;
        explicit Ending(std::shared_ptr<End> end) : end_(std::move(end)) {}
        std::shared_ptr<End> end_;
    };

    JobTask() = default;
    // A thread named `name` running body; throws std::system_error (or std::bad_alloc) when none can
    // start.
    static JobTask start(const std::string& name, Body body, const engine::JThreadStart& startThread = {});

    JobTask(JobTask&&) noexcept = default;
    JobTask& operator=(JobTask&& other) noexcept;
    // Joins, or detaches when it is the thread itself.
    ~JobTask();

    bool joinable() const noexcept { return thread_.joinable(); }
    void requestStop() noexcept;
    // Whether the job was asked to stop: a runner offered after that is not taken.
    bool stopRequested() const noexcept;
    bool ended() const;
    Ending ending() const { return Ending(end_); }
    // Joins once the body returned by the deadline and answers true; otherwise, and on the thread
    // itself, detaches. Answers true for a task without a thread.
    bool joinBy(std::chrono::steady_clock::time_point deadline);

private:
    struct End {
        mutable std::mutex mutex;
        std::condition_variable returned;
        bool ended = false;
    };
    void release() noexcept;

    std::jthread thread_;
    std::shared_ptr<End> end_;
};

} // namespace corvane::server

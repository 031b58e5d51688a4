#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace corvane::server {

// The thread of one job and the sign that its body has returned. The store never joins a thread that
// may not end: it waits for the sign with a bound first.
class JobTask {
public:
    using Body = std::function<void(std::stop_token)>;

    JobTask() = default;
    // A thread named `name` running body; throws std::system_error when none can start.
    static JobTask start(const std::string& name, Body body);

    JobTask(JobTask&&) noexcept = default;
    JobTask& operator=(JobTask&& other) noexcept;
    // Joins, or detaches when it is the thread itself.
    ~JobTask();

    bool joinable() const noexcept { return thread_.joinable(); }
    void requestStop() noexcept;
    // Whether the job was asked to stop: a runner offered after that is not taken.
    bool stopRequested() const noexcept;
    bool ended() const;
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

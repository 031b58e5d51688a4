#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace corvane::app {

// A timer's handle: cancel() before it fires and its closure never runs.
class TimerHandle {
public:
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

// The thread that owns the app's state. Other threads hand it work; nothing they post may block.
class MainQueue {
public:
    using Task = std::function<void()>;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~MainQueue() = default;
    // Runs fn on the main thread, after what is already queued. Callable from any thread.
    virtual void post(Task fn) = 0;
    // Runs fn on the main thread after the delay unless the handle is cancelled first.
    virtual std::shared_ptr<TimerHandle> postAfter(Duration delay, Task fn) = 0;
    virtual bool isMainThread() const = 0;
};

} // namespace corvane::app

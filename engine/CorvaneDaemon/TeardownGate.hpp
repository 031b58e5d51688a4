#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace corvane::daemon {

// Ties the daemon's start-up to its orderly stop, which may begin at any moment. Start-up runs each of
// its steps through runStep(): once the stop has begun no further step runs, and the stop waits for a
// step under way, so a step never acts on something the stop has already taken down.
class TeardownGate {
public:
    // Runs step unless the stop has begun; false when it was skipped. Exceptions pass through.
    bool runStep(const std::function<void()>& step);

    // The stop begins: later steps are skipped; returns once no step runs.
    void arm();
    bool armed() const;

    // The stop has finished.
    void end();

    // Returns at once when no stop has begun, else once it has finished.
    void wait();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool stepRunning_ = false;
    bool ended_ = false;
};

} // namespace corvane::daemon

#pragma once

#include "CorvaneClient/Link/MainQueue.hpp"
#include "CorvaneClient/Link/MirrorConnection.hpp"
#include "CorvaneClient/Link/MirrorSource.hpp"
#include "CorvaneClient/Link/MirrorState.hpp"
#include "common/ThreadStart.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace corvane::app {

class MirrorHandoff;

// Keeps one MirrorState in step with the daemon: a snapshot, then its events; a numbering gap
// takes a fresh snapshot; a failure waits by the back-off list and starts over. State, status and
// every onChange live on the main queue; the blocking calls run on the thread "app.mirror".
class DaemonMirror : public std::enable_shared_from_this<DaemonMirror> {
public:
    using Duration = std::chrono::steady_clock::duration;
    using OnChange = std::function<void(const DaemonMirror&)>;

    // Events the main thread has not taken yet; beyond this the oldest is dropped and read as a gap
    // (never a refused write, which no snapshot brings back).
    static constexpr std::size_t handoffLimit = 4096;

    // The back-off list must not be empty.
    static std::shared_ptr<DaemonMirror> make(std::shared_ptr<MirrorSource> source,
                                              std::shared_ptr<MainQueue> queue,
                                              std::vector<Duration> backoff);
    DaemonMirror(std::shared_ptr<MirrorSource> source, std::shared_ptr<MainQueue> queue,
                 std::vector<Duration> backoff);
    ~DaemonMirror();
    DaemonMirror(const DaemonMirror&) = delete;
    DaemonMirror& operator=(const DaemonMirror&) = delete;

    // Main thread only.
    void setOnChange(OnChange fn) { onChange_ = std::move(fn); }
    // Attempts start their thread through this from now on (tests refuse them).
    void startThreadsWith(JThreadStart start) { threadStart_ = std::move(start); }
    // Starts following; it goes on until cancel().
    void run();
    // Stops the attempt or the wait in progress; the status becomes idle.
    void cancel();

    const MirrorState& state() const { return state_; }
    const MirrorConnection& connection() const { return connection_; }
    std::int64_t snapshots() const { return snapshots_; }

private:
    void startAttempt();
    void drain(const std::shared_ptr<MirrorHandoff>& handoff);
    // Waits by the back-off list, showing why, and then starts over.
    void failAttempt(CorvaneError error);
    void stopLoop();
    void changed();

    std::shared_ptr<MirrorSource> source_;
    std::shared_ptr<MainQueue> queue_;
    std::vector<Duration> backoff_;
    MirrorState state_;
    MirrorConnection connection_ = MirrorConnection::idle();
    std::int64_t snapshots_ = 0;
    std::size_t attempts_ = 0;
    bool running_ = false;
    OnChange onChange_;
    std::shared_ptr<MirrorHandoff> handoff_;
    std::shared_ptr<TimerHandle> retry_;
    JThreadStart threadStart_;
    std::jthread loop_;
};

} // namespace corvane::app

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CorvaneServer/Decoders/NotificationDelivery.hpp"
#include "CorvaneServer/Decoders/RecordSink.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::v1 {
class NotifyTarget;
} // namespace corvane::v1

namespace corvane::server {

// Announces a decode job's records as its notify target says: a webhook POST, a shell hook or a
// desktop notification. One worker thread per job takes them from a queue of at most 64 records
// and 16 MiB of them in order (a speech record can be MiBs); when the worker falls behind the oldest
// waiting records are dropped, and the drops are logged at most once a minute. Best effort: nothing
// is retried or reported back to the job, and a record whose announcement throws is logged as failed
// while the worker goes on.
class Notifier final : public RecordSink {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::size_t kQueueCapacity = 64;
    static constexpr std::size_t kQueueBytes = std::size_t{16} << 20; // by the records' encoded size

    // Starts the worker when `target` notifies at all: a webhook, a shell command, or a desktop
    // notification asked for with true (false, or no case set, notifies nothing). `delivery`
    // defaults to DefaultNotificationDelivery, `now` (for the once-a-minute log) to the steady clock,
    // `startThread` to a plain thread; throws what it throws when no worker can start.
    Notifier(std::string jobId, const v1::NotifyTarget& target,
             std::unique_ptr<NotificationDelivery> delivery = nullptr, Clock now = {},
             const engine::JThreadStart& startThread = {});
    // finish(), without waiting: the worker announces what is queued, then ends on its own.
    ~Notifier() override;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Queues the record for the worker; never waits, from any thread. Ignored after finish().
    void notify(const v1::DecodeRecord& record);
    void publish(const v1::DecodeRecord& record) override { notify(record); }

    // The job has ended: no more records are taken; those queued are still announced.
    void finish();
    // Ends the worker now and waits for it: what is queued is dropped and counted, a webhook in
    // flight is cut short, a running hook is left to its reaper.
    void stop();

    // Whether the target announces anything.
    bool notifies() const noexcept { return state_ != nullptr; }

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_; // shared with the worker, which may outlive this object
    std::mutex threadMutex_;
    std::jthread worker_;
};

} // namespace corvane::server

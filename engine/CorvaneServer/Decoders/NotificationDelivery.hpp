#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace spdlog {
class logger;
} // namespace spdlog

namespace corvane::v1 {
class DecodeRecord;
} // namespace corvane::v1

namespace corvane::server {

// The three ways a record is announced. One per decode job, called by its notification worker one
// record at a time. Problems end in a warning in the log, never an exception. A stop asks a call
// to return soon, without logging what it cut short.
class NotificationDelivery {
public:
    virtual ~NotificationDelivery() = default;

    // POSTs the record's JSON to the URL.
    virtual void webhook(const v1::DecodeRecord& record, const std::string& url,
                         const std::stop_token& stop) = 0;
    // Runs the command through /bin/sh with the record. False when the hook was not started because
    // too many of the job's earlier hooks still run: the caller counts it as dropped.
    virtual bool shell(const v1::DecodeRecord& record, const std::string& command,
                       const std::stop_token& stop) = 0;
    // Posts a desktop notification through notify-send.
    virtual void desktop(const v1::DecodeRecord& record, const std::stop_token& stop) = 0;
};

class DefaultNotificationDelivery final : public NotificationDelivery {
public:
    // How many hooks of one job may still run after their wait before new ones are dropped.
    static constexpr int kMaxLateHooks = 8;
    static constexpr std::chrono::milliseconds kDefaultWait{10'000};
    // The environment a shell hook inherits, as "NAME=value" strings, read at each hook's start.
    using Environment = std::function<std::vector<std::string>()>;

    // `wait`: how long a shell hook (or notify-send) is waited for before it is left to a reaper;
    // `environment`: the daemon's own when empty.
    explicit DefaultNotificationDelivery(std::chrono::milliseconds wait = kDefaultWait,
                                         Environment environment = {});

    void webhook(const v1::DecodeRecord& record, const std::string& url,
                 const std::stop_token& stop) override;
    bool shell(const v1::DecodeRecord& record, const std::string& command,
               const std::stop_token& stop) override;
    void desktop(const v1::DecodeRecord& record, const std::stop_token& stop) override;

    // Hooks that outlived their wait and have not been reaped yet.
    int lateHooks() const noexcept { return lateHooks_->load(); }

private:
    const std::chrono::milliseconds wait_;
    const Environment environment_;
    const std::shared_ptr<spdlog::logger> log_;
    // Shared with the reapers, which may finish after this object has gone.
    const std::shared_ptr<std::atomic<int>> lateHooks_;
};

} // namespace corvane::server

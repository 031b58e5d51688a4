#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "CorvaneServer/Decoders/NotificationDelivery.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server::testing {

// Records what a Notifier's worker delivers. While `hold` is set a delivery waits for it to clear
// or for a stop, so a test can keep the worker busy.
struct DeliveryLog {
    struct Call {
        std::string way;  // "webhook", "shell", "desktop"
        std::string text; // the URL or the command
        std::string recordId;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    int started = 0;
    bool hold = false;
    bool acceptShell = true;
    // Run instead of delivering the record of that id, to throw as a delivery that cannot run does.
    std::string failFor;
    std::function<void()> failure;

    void setHold(bool on) {
        std::lock_guard lock(mutex);
        hold = on;
        changed.notify_all();
    }
    bool waitForStarted(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return started >= count; });
    }
    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return calls.size() >= count; });
    }
    std::vector<std::string> recordIds() {
        std::lock_guard lock(mutex);
        std::vector<std::string> ids;
        for (const auto& call : calls) {
            ids.push_back(call.recordId);
        }
        return ids;
    }
};

class FakeNotificationDelivery final : public NotificationDelivery {
public:
    explicit FakeNotificationDelivery(std::shared_ptr<DeliveryLog> log) : log_(std::move(log)) {}

    void webhook(const v1::DecodeRecord& record, const std::string& url,
                 const std::stop_token& stop) override {
        take("webhook", url, record, stop);
    }
    bool shell(const v1::DecodeRecord& record, const std::string& command,
               const std::stop_token& stop) override {
        return take("shell", command, record, stop);
    }
    void desktop(const v1::DecodeRecord& record, const std::stop_token& stop) override {
        take("desktop", "", record, stop);
    }

private:
    bool take(const char* way, const std::string& text, const v1::DecodeRecord& record,
              const std::stop_token& stop) {
        std::unique_lock lock(log_->mutex);
        ++log_->started;
        log_->changed.notify_all();
        if (log_->failure && record.record_id() == log_->failFor) {
            log_->failure();
        }
        // Polls the stop, which has no condition variable of its own here.
        while (log_->hold && !stop.stop_requested()) {
            log_->changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        log_->calls.push_back({way, text, record.record_id()});
        log_->changed.notify_all();
        return log_->acceptShell;
    }

    std::shared_ptr<DeliveryLog> log_;
};

} // namespace corvane::server::testing

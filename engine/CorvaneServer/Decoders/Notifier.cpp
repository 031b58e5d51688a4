#include "CorvaneServer/Decoders/Notifier.hpp"

#include <cstdint>
#include <exception>
#include <stop_token>

#include <spdlog/logger.h>

#include "CorvaneServer/Decoders/NotificationDrops.hpp"
#include "EngineCore/BoundedQueue.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/ThreadName.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {

namespace {

using namespace std::chrono_literals;

// How often an idle worker looks whether drops are due for the log.
constexpr auto kIdlePoll = 1s;

// What the drop line calls the thing that is behind.
const char* kindName(v1::NotifyTarget::TargetCase target) {
    switch (target) {
    case v1::NotifyTarget::kWebhook:
        return "webhook";
    case v1::NotifyTarget::kShell:
        return "shell hook";
    default:
        return "desktop notification";
    }
}

bool announces(const v1::NotifyTarget& target) {
    switch (target.target_case()) {
    case v1::NotifyTarget::kWebhook:
    case v1::NotifyTarget::kShell:
        return true;
    // The flag decides: false asks for no desktop notification.
    case v1::NotifyTarget::kMacosNotification:
        return target.macos_notification();
    default:
        return false;
    }
}

} // namespace

struct Notifier::State {
    std::string jobId;
    std::string threadName; // made with the state: naming the worker must not throw on it
    v1::NotifyTarget::TargetCase target;
    std::string text; // the URL or the command
    std::unique_ptr<NotificationDelivery> delivery;
    Clock now;
    std::shared_ptr<spdlog::logger> log;
    engine::BoundedQueue<v1::DecodeRecord> queue{
        kQueueCapacity, engine::BoundedQueueOverflow::dropOldest, kQueueBytes,
        [](const v1::DecodeRecord& record) { return record.ByteSizeLong(); }};
    std::stop_source stop;
    NotificationDrops drops; // the worker's own

    void reportDrops(bool last) {
        drops.add(queue.takeEvictedCount());
        if (auto count = last ? drops.rest() : drops.due(now())) {
            log->warn("{}: dropped {} notifications, the {} is behind", jobId, *count, kindName(target));
        }
    }

    // One record's announcement. Whatever stops it (no memory for the hook's environment, a
    // delivery that throws) fails that one record, logged; the worker goes on with the next.
    void deliver(const v1::DecodeRecord& record) noexcept {
        try {
            announce(record);
        } catch (const std::exception& error) {
            failed(record, error.what());
        } catch (...) {
            failed(record, "an unknown error");
        }
    }

    void failed(const v1::DecodeRecord& record, const char* why) noexcept {
        try {
            log->warn("{}: the {} for {} failed: {}", jobId, kindName(target), record.record_id(), why);
        } catch (...) {
            // Not even the line could be written: the record is lost all the same.
        }
    }

    void announce(const v1::DecodeRecord& record) {
        const auto token = stop.get_token();
        switch (target) {
        case v1::NotifyTarget::kWebhook:
            delivery->webhook(record, text, token);
            break;
        case v1::NotifyTarget::kShell:
            if (!delivery->shell(record, text, token)) {
                drops.add(1);
            }
            break;
        default:
            delivery->desktop(record, token);
            break;
        }
    }
};

Notifier::Notifier(std::string jobId, const v1::NotifyTarget& target,
                   std::unique_ptr<NotificationDelivery> delivery, Clock now,
                   const engine::JThreadStart& startThread) {
    if (!announces(target)) {
        return;
    }
    auto state = std::make_shared<State>();
    state->jobId = std::move(jobId);
    const std::string& id = state->jobId;
    state->threadName = "notify " + id.substr(id.size() > 8 ? id.size() - 8 : 0);
    state->target = target.target_case();
    state->text = target.target_case() == v1::NotifyTarget::kWebhook ? target.webhook() : target.shell();
    state->delivery = delivery ? std::move(delivery) : std::make_unique<DefaultNotificationDelivery>();
    state->now = now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); });
    state->log = engine::logger("corvane.decoders.notify");
    worker_ = engine::startJThread(startThread, [state](std::stop_token) { run(state); });
    state_ = std::move(state);
}

Notifier::~Notifier() {
    finish();
    std::lock_guard lock(threadMutex_);
    if (worker_.joinable()) {
        worker_.detach();
    }
}

void Notifier::notify(const v1::DecodeRecord& record) {
    if (state_) {
        state_->queue.push(record); // an eviction is counted by the queue, for the worker's log
    }
}

void Notifier::finish() {
    if (state_) {
        state_->queue.close();
    }
}

void Notifier::stop() {
    if (!state_) {
        return;
    }
    state_->stop.request_stop();
    state_->queue.close();
    std::lock_guard lock(threadMutex_);
    if (worker_.joinable()) {
        worker_.join();
    }
}

void Notifier::run(const std::shared_ptr<State>& state) {
    engine::setCurrentThreadName(state->threadName);
    while (true) {
        auto record = state->queue.pop(kIdlePoll);
        if (!record) {
            if (state->queue.ended()) {
                break;
            }
        } else if (state->stop.stop_requested()) {
            state->drops.add(1);
        } else {
            state->deliver(*record);
        }
        if (!state->stop.stop_requested()) { // a stop's drops go into the last line together
            state->reportDrops(false);
        }
    }
    state->reportDrops(true);
}

} // namespace corvane::server

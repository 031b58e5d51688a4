#include "CorvaneServer/Decoders/NotificationDelivery.hpp"

#include <array>
#include <string_view>
#include <system_error>
#include <vector>

#include "CorvaneServer/Decoders/NotificationProcess.hpp"
#include "CorvaneServer/Decoders/NotificationText.hpp"
#include "CorvaneServer/Decoders/Webhook.hpp"
#include "EngineCore/Logging.hpp"
#include "corvane/v1/decode.pb.h"

extern char** environ;

namespace corvane::server {

namespace {

// The daemon's environment with the record's four variables set last, in this order, replacing any
// inherited value.
std::vector<std::string> hookEnvironment(const v1::DecodeRecord& record) {
    const std::array<std::pair<std::string_view, const std::string*>, 4> variables{{
        {"CORVANE_PROTOCOL", &record.protocol()},
        {"CORVANE_DEVICE_ID", &record.device_id()},
        {"CORVANE_KIND", &record.kind()},
        {"CORVANE_RECORD_ID", &record.record_id()},
    }};
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [variable, value] : variables) {
            replaced = replaced || name == variable;
        }
        if (!replaced) {
            environment.emplace_back(text);
        }
    }
    for (const auto& [variable, value] : variables) {
        environment.push_back(std::string(variable) + "=" + withoutNuls(*value));
    }
    return environment;
}

} // namespace

DefaultNotificationDelivery::DefaultNotificationDelivery(std::chrono::milliseconds wait)
    : wait_(wait), log_(engine::logger("corvane.decoders.notify")),
      lateHooks_(std::make_shared<std::atomic<int>>(0)) {}

void DefaultNotificationDelivery::webhook(const v1::DecodeRecord& record, const std::string& url,
                                          const std::stop_token& stop) {
    postWebhook(record, url, *log_, stop);
}

bool DefaultNotificationDelivery::shell(const v1::DecodeRecord& record, const std::string& command,
                                        const std::stop_token& stop) {
    if (lateHooks_->load() >= kMaxLateHooks) {
        return false;
    }
    const auto deadline = NotificationProcess::Clock::now() + wait_;
    std::optional<NotificationProcess> hook;
    try {
        hook.emplace(NotificationProcess::Launch{
            .program = "/bin/sh",
            .argv = {"/bin/sh", "-c", command},
            .environment = hookEnvironment(record),
            .searchPath = false,
            .withInput = true,
        });
    } catch (const std::system_error& error) {
        log_->warn("shell hook could not start ({}): {}", command, error.code().message());
        return true;
    }
    hook->feedInput(recordJson(record), deadline, stop);
    if (const auto status = hook->waitForExit(deadline, stop)) {
        if (*status != 0) {
            log_->warn("shell hook exited {} for {}", *status, record.record_id());
        }
        return true;
    }
    // Still running: it goes on unkilled, and the job counts it until it is reaped.
    lateHooks_->fetch_add(1);
    hook->handOff([late = lateHooks_] { late->fetch_sub(1); });
    return true;
}

void DefaultNotificationDelivery::desktop(const v1::DecodeRecord& record, const std::stop_token& stop) {
    // "--" keeps a title or body from the air that begins with "-" from being read as an option.
    std::optional<NotificationProcess> sender;
    try {
        sender.emplace(NotificationProcess::Launch{
            .program = "notify-send",
            .argv = {"notify-send", "--", notificationTitle(record), notificationBody(record)},
            .environment = std::nullopt,
            .searchPath = true,
            .withInput = false,
        });
    } catch (const std::system_error& error) {
        log_->warn("notify-send notification failed for {}: {}", record.record_id(), error.code().message());
        return;
    }
    // Its status is not examined; one that hangs (no session bus) is left to the reaper.
    sender->waitForExit(NotificationProcess::Clock::now() + wait_, stop);
}

} // namespace corvane::server

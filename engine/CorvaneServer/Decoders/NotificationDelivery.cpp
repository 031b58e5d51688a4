#include "CorvaneServer/Decoders/NotificationDelivery.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "CorvaneServer/Decoders/NotificationProcess.hpp"
#include "CorvaneServer/Decoders/NotificationText.hpp"
#include "CorvaneServer/Decoders/Webhook.hpp"
#include "EngineCore/Logging.hpp"
#include "corvane/v1/decode.pb.h"

extern char** environ;

namespace corvane::server {

namespace {

std::vector<std::string> daemonEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return environment;
}

// `inherited` with the record's four variables set last, in this order, replacing any inherited
// value.
std::vector<std::string> hookEnvironment(const v1::DecodeRecord& record, std::vector<std::string> inherited) {
    const std::array<std::pair<std::string_view, const std::string*>, 4> variables{{
        {"CORVANE_PROTOCOL", &record.protocol()},
        {"CORVANE_DEVICE_ID", &record.device_id()},
        {"CORVANE_KIND", &record.kind()},
        {"CORVANE_RECORD_ID", &record.record_id()},
    }};
    std::erase_if(inherited, [&](const std::string& text) {
        const std::string_view name = std::string_view(text).substr(0, text.find('='));
        return std::any_of(variables.begin(), variables.end(),
                           [&](const auto& variable) { return name == variable.first; });
    });
    for (const auto& [variable, value] : variables) {
        inherited.push_back(std::string(variable) + "=" + withoutNuls(*value));
    }
    return inherited;
}

// Why a program could not start: the error number's text, or what else stopped it (no memory for
// its arguments or its environment).
std::string launchFailure(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return system->code().message();
    }
    return error.what();
}

} // namespace

DefaultNotificationDelivery::DefaultNotificationDelivery(std::chrono::milliseconds wait,
                                                         Environment environment)
    : wait_(wait), environment_(environment ? std::move(environment) : Environment(daemonEnvironment)),
      log_(engine::logger("corvane.decoders.notify")), lateHooks_(std::make_shared<std::atomic<int>>(0)) {}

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
            .environment = hookEnvironment(record, environment_()),
            .searchPath = false,
            .withInput = true,
        });
    } catch (const std::exception& error) {
        log_->warn("shell hook could not start ({}): {}", command, launchFailure(error));
        return true;
    }
    hook->feedInput(recordJson(record), deadline, stop);
    if (const auto status = hook->waitForExit(deadline, stop)) {
        if (*status != 0) {
            log_->warn("shell hook exited {} for {}", *status, record.record_id());
        }
        return true;
    }
    // Still running: it goes on unkilled, and the job counts it until it is reaped. The count is
    // taken once nothing more can throw before the hand-off, which gives it back.
    std::function<void()> reaped = [late = lateHooks_] { late->fetch_sub(1); };
    lateHooks_->fetch_add(1);
    hook->handOff(std::move(reaped));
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
    } catch (const std::exception& error) {
        log_->warn("notify-send notification failed for {}: {}", record.record_id(), launchFailure(error));
        return;
    }
    // Its status is not examined; one that hangs (no session bus) is left to the reaper.
    sender->waitForExit(NotificationProcess::Clock::now() + wait_, stop);
}

} // namespace corvane::server

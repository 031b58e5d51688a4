#pragma once

#include "CorvaneClient/Assistant/AssistantNotice.hpp"
#include "CorvaneClient/Assistant/ViewToolPerformer.hpp"

#include <corvane/v1/ai.pb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::app {

class DaemonConnection;

// The app's side of one assistant conversation, on the main thread. It holds the daemon link, the
// view tools it declares and its back-off; what it shows is conversation, notice, sending and
// isLost, each change told through onChange.
class AssistantController {
public:
    using Duration = std::chrono::steady_clock::duration;

    AssistantController(std::shared_ptr<DaemonConnection> calls, std::vector<corvane::v1::ViewTool> viewTools,
                        std::vector<Duration> backoff);

    const std::optional<corvane::v1::Conversation>& conversation() const { return conversation_; }
    const std::optional<AssistantNotice>& notice() const { return notice_; }
    bool sending() const { return sending_; }
    bool isLost() const { return isLost_; }

    const std::shared_ptr<DaemonConnection>& calls() const { return calls_; }
    const std::vector<corvane::v1::ViewTool>& viewTools() const { return viewTools_; }
    const std::vector<Duration>& backoff() const { return backoff_; }

    // Set by the owner; each may be replaced at any time.
    std::function<void(const AssistantController&)> onChange;
    std::function<void(std::string_view line)> log;
    std::weak_ptr<ViewToolPerformer> performer;

    // A newer copy of the held conversation (same id, larger seq) replaces it; anything else, and
    // anything while none is held, is ignored, so copies may arrive in any order.
    void absorb(const corvane::v1::Conversation& conversation);
    // Holds a conversation as a successful start does. Starting one over the daemon link comes with
    // the conversation calls.
    void hold(corvane::v1::Conversation conversation);

private:
    void changed();

    std::shared_ptr<DaemonConnection> calls_;
    std::vector<corvane::v1::ViewTool> viewTools_;
    std::vector<Duration> backoff_;
    std::optional<corvane::v1::Conversation> conversation_;
    std::optional<AssistantNotice> notice_;
    bool sending_ = false;
    bool isLost_ = false;
};

} // namespace corvane::app

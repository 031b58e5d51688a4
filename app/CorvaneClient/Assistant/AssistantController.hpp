#pragma once

#include "CorvaneClient/Assistant/AppViewTools.hpp"
#include "CorvaneClient/Assistant/AssistantCalls.hpp"
#include "CorvaneClient/Assistant/AssistantNotice.hpp"
#include "CorvaneClient/Assistant/ViewToolPerformer.hpp"
#include "CorvaneClient/Link/MainQueue.hpp"
#include "CorvaneClient/Link/Task.hpp"

#include <corvane/v1/ai.pb.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

class CorvaneError;

// The app's side of one assistant conversation, on the main thread: it starts the conversation
// with the first message, sends, resolves approvals, stops and ends turns, follows the daemon's
// copies and answers the view tools through the window. What it shows is conversation, notice,
// sending and isLost, each change told through onChange. Made only through std::make_shared: its
// tasks keep it alive while a call is out, and the watch holds it weakly.
class AssistantController : public std::enable_shared_from_this<AssistantController> {
public:
    using Duration = std::chrono::steady_clock::duration;

    AssistantController(std::shared_ptr<AssistantCalls> calls, std::vector<corvane::v1::ViewTool> viewTools,
                        std::vector<Duration> backoff, std::shared_ptr<MainQueue> queue);

    const std::optional<corvane::v1::Conversation>& conversation() const { return conversation_; }
    const std::optional<AssistantNotice>& notice() const { return notice_; }
    bool sending() const { return sending_; }
    bool isLost() const { return isLost_; }
    std::optional<std::string> conversationID() const;
    // No conversation, a lost one, or one that ended or failed: the next message starts anew.
    bool needsStart() const;

    const std::shared_ptr<AssistantCalls>& calls() const { return calls_; }
    const std::vector<corvane::v1::ViewTool>& viewTools() const { return viewTools_; }
    const std::vector<Duration>& backoff() const { return backoff_; }

    // Set by the owner; each may be replaced at any time.
    std::function<void(const AssistantController&)> onChange;
    std::function<void(std::string_view line)> log;
    std::weak_ptr<ViewToolPerformer> performer;

    Task<bool> start();
    // True when the daemon took the message; a blank message sends nothing.
    Task<bool> send(std::string text);
    // A newer copy of the held conversation (same id, larger seq) replaces it; anything else, and
    // anything while none is held, is ignored, so copies may arrive in any order.
    void absorb(const corvane::v1::Conversation& conversation);
    // The copy in a fresh snapshot of the daemon's state. The same daemon never numbers two copies
    // alike, so one at the held seq that differs comes from a daemon restarted from an older save;
    // its watch sends nothing from that seq, so this copy is taken. Otherwise as absorb.
    void absorbSnapshot(const corvane::v1::Conversation& conversation);
    Task<> resolve(std::string callID, bool approve, corvane::v1::ApprovalScope scope);
    Task<> stopTurn();
    Task<> end();
    // Ends the conversation at the daemon and forgets it.
    Task<> clear();
    // Cancels the watch; nothing else changes.
    void close();

private:
    void setConversation(std::optional<corvane::v1::Conversation> conversation);
    void setNotice(std::optional<AssistantNotice> notice);
    void setSending(bool sending);
    void setLost(bool lost);
    void changed();
    void say(const std::string& line) const;

    // The first copy of a reopened watch: a daemon that restarted from its last save may count
    // from below what is held, so a differing copy at or below the seq sent is taken too.
    void absorbFirst(const corvane::v1::Conversation& conversation, uint64_t sinceSeq);
    void take(const corvane::v1::Conversation& conversation);
    void watch(const std::string& conversationID);
    static Task<> watchLoop(std::weak_ptr<AssistantController> weak, std::shared_ptr<AssistantCalls> calls,
                            std::shared_ptr<MainQueue> queue, std::vector<Duration> backoff, std::string id);
    // The call rule: true when the request counts as done.
    Task<bool> call(AssistantAction action, Task<corvane::v1::Conversation> made);
    void fail(AssistantAction action, const CorvaneError& error);
    void forgotten();
    void answerViewTool();
    Task<> answer(std::string conversationID, corvane::v1::PendingAction pending);
    Duration wait(size_t n) const;

    std::shared_ptr<AssistantCalls> calls_;
    std::vector<corvane::v1::ViewTool> viewTools_;
    std::vector<Duration> backoff_;
    std::shared_ptr<MainQueue> queue_;
    std::optional<corvane::v1::Conversation> conversation_;
    std::optional<AssistantNotice> notice_;
    bool sending_ = false;
    bool isLost_ = false;
    Task<> watching_;
    std::map<std::string, ViewToolAnswer> answers_;
    std::set<std::string> answering_;
    std::map<std::string, size_t> answerFailures_;
};

} // namespace corvane::app

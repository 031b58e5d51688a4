#pragma once

#include <corvane/v1/ai.pb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

struct StepDetail;

// One tool call as the panel shows it.
struct StepRow {
    std::string callID;
    std::string tool;
    std::string summary;
    std::string arguments;
    std::string argumentsJSON;
    corvane::v1::ToolCallState state = corvane::v1::TOOL_CALL_STATE_UNSPECIFIED;
    bool isError = false;
    std::string resultFirstLine;
    std::string resultText;
    std::string resultJSON;
    std::string reason;

    explicit StepRow(const corvane::v1::ToolCall& call);
    // The tool and the summary.
    std::string line() const;
    // "running", "done", "failed", "stopped", "asks", "in the app", "declined", or empty.
    std::string stateWord() const;
    StepDetail detail() const;
    friend bool operator==(const StepRow&, const StepRow&) = default;
};

struct TurnRow {
    enum class Role { user, assistant };
    std::string id;
    Role role = Role::assistant;
    std::string text;
    bool done = false;
    std::vector<StepRow> steps;
    bool stopped = false;

    explicit TurnRow(const corvane::v1::Turn& turn);
    friend bool operator==(const TurnRow&, const TurnRow&) = default;
};

// The open approval question, or the view tool the app answers itself.
struct PendingQuestion {
    std::string callID;
    std::string tool;
    std::string summary;
    std::string action;
    std::string reason;
    std::string note;
    bool isViewTool = false;
    std::vector<corvane::v1::ApprovalScope> offers;

    explicit PendingQuestion(const corvane::v1::PendingAction& pending);
    bool offersConversation() const;
    // "The assistant wants to <action>."
    std::string question() const;
    friend bool operator==(const PendingQuestion&, const PendingQuestion&) = default;
};

// The display model of one conversation: the views read only this, folded afresh on each change.
struct ConversationView {
    using Clock = std::chrono::system_clock;
    using TimePoint = std::chrono::time_point<Clock, std::chrono::duration<double>>;

    std::string conversationID;
    corvane::v1::ConversationState state = corvane::v1::CONVERSATION_STATE_UNSPECIFIED;
    std::string model;
    std::vector<TurnRow> turns;
    std::optional<PendingQuestion> pending;
    std::optional<std::string> errorText;
    std::optional<TimePoint> lastChangeAt;

    explicit ConversationView(const corvane::v1::Conversation& conversation);

    bool canSend() const { return state == corvane::v1::CONVERSATION_IDLE; }
    bool isThinking() const { return state == corvane::v1::CONVERSATION_THINKING; }
    bool canStop() const { return isThinking() || (pending && pending->isViewTool); }
    bool isOver() const {
        return state == corvane::v1::CONVERSATION_ENDED || state == corvane::v1::CONVERSATION_FAILED;
    }
    bool isWaitingOnModel() const;
    std::string stateWord() const;
    TimePoint waitingSince(TimePoint now) const { return lastChangeAt.value_or(now); }
    friend bool operator==(const ConversationView&, const ConversationView&) = default;
};

// What the held conversation has cost so far, from the mirrored usage lines.
struct UsageSoFar {
    uint64_t requests = 0;
    uint64_t inputTokens = 0;
    uint64_t outputTokens = 0;
    uint64_t cacheReadTokens = 0;
    uint64_t cacheWriteTokens = 0;

    UsageSoFar() = default;
    // Any range of lines: the mirror's list or a repeated field. An empty id matches none.
    template <class Lines> UsageSoFar(const Lines& lines, const std::string& conversationID) {
        if (conversationID.empty()) {
            return;
        }
        for (const corvane::v1::UsageLine& line : lines) {
            if (line.scope_id() == conversationID) {
                add(line);
            }
        }
    }
    void add(const corvane::v1::UsageLine& line);
    // "3 requests, 12k in, 870 out, 9k from cache"; none before the first request.
    std::optional<std::string> words() const;
    friend bool operator==(const UsageSoFar&, const UsageSoFar&) = default;
};

} // namespace corvane::app

/*
 * Folds the daemon's protobuf messages into plain value types that the views can read and compare.
 * Building a ConversationView builds its turns, which build their steps, so one constructor call
 * yields the whole tree with nothing pointing back into the message. Texts that need parsing are
 * worked out during construction, while the short state words are derived on request. UsageSoFar
 * stands apart and sums usage lines into a sentence.
 */
#include "CorvaneClient/Assistant/AssistantModels.hpp"

#include "CorvaneClient/Assistant/AssistantStepDetail.hpp"
#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"

#include <algorithm>

namespace corvane::app {

namespace v1 = corvane::v1;
using tools::bookmarks::trimWhiteSpace;

StepRow::StepRow(const v1::ToolCall& call)
    : callID(call.call_id()), tool(call.tool()), argumentsJSON(call.arguments_json()), state(call.state()),
      isError(call.is_error()), resultFirstLine(AssistantWords::firstLine(call.result_text())),
      resultText(call.result_text()), resultJSON(call.result_json()), reason(call.reason()) {
    // The arguments are read once for both the summary and the pretty form.
    const std::string_view trimmed = trimWhiteSpace(argumentsJSON);
    // Blank arguments skip the parser, and both helpers then get an empty value along with the
    // trimmed text.
    const std::optional<JSONValue> parsed = trimmed.empty() ? std::nullopt : JSONValue::parse(trimmed);
    summary = AssistantWords::summaryOf(trimmed, parsed);
    arguments = AssistantWords::prettyOf(trimmed, parsed);
}

std::string StepRow::line() const {
    return summary.empty() ? tool : tool + " " + summary;
}

std::string StepRow::stateWord() const {
    // There is no separate state for a stopped call; it is recognised by a first result line of
    // exactly "stopped". The test comes before isError, so a finished call with that line and the
    // error flag reads "stopped", not "failed". In the running and awaiting states it has no
    // effect.
    const bool stopped = resultFirstLine == "stopped";
    switch (state) {
    case v1::TOOL_CALL_RUNNING:
        return "running";
    case v1::TOOL_CALL_DONE:
        return stopped ? "stopped" : isError ? "failed" : "done";
    case v1::TOOL_CALL_AWAITING_APPROVAL:
        return "asks";
    case v1::TOOL_CALL_AWAITING_CLIENT:
        return "in the app";
    case v1::TOOL_CALL_REFUSED:
        return stopped ? "stopped" : "declined";
    default:
        return std::string();
    }
}

StepDetail StepRow::detail() const {
    return StepDetail(argumentsJSON, resultText, resultJSON);
}

// Any role other than ROLE_USER is shown as the assistant, an unspecified one included. The
// stopped mark is stricter and needs ROLE_ASSISTANT itself.
TurnRow::TurnRow(const v1::Turn& turn)
    : id(turn.turn_id()), role(turn.role() == v1::ROLE_USER ? Role::user : Role::assistant),
      text(trimWhiteSpace(turn.text())), done(turn.done()),
      stopped(turn.role() == v1::ROLE_ASSISTANT && turn.stop_reason() == v1::STOP_REASON_STOPPED) {
    steps.reserve(static_cast<size_t>(turn.tools_size()));
    for (const v1::ToolCall& call : turn.tools()) {
        steps.emplace_back(call);
    }
}

// The note is made from the member reason, already trimmed. This works because members initialise
// in declaration order and reason is declared before note; swapping them would read a string not
// yet constructed.
PendingQuestion::PendingQuestion(const v1::PendingAction& pending)
    : callID(pending.call_id()), tool(pending.tool()),
      summary(AssistantWords::summary(pending.arguments_json())),
      action(AssistantWords::action(pending.tool(), pending.arguments_json())),
      reason(trimWhiteSpace(pending.reason())), note(AssistantWords::cardReason(reason)),
      isViewTool(pending.view_tool()) {
    for (int scope : pending.offers()) {
        offers.push_back(static_cast<v1::ApprovalScope>(scope));
    }
}

bool PendingQuestion::offersConversation() const {
    return std::find(offers.begin(), offers.end(), v1::APPROVAL_SCOPE_CONVERSATION) != offers.end();
}

std::string PendingQuestion::question() const {
    return "The assistant wants to " + action + ".";
}

ConversationView::ConversationView(const v1::Conversation& c)
    : conversationID(c.conversation_id()), state(c.state()) {
    model = c.provider();
    // The space is added only between two non-empty parts, so a missing provider leaves just the
    // model name without a leading blank.
    if (!c.model().empty()) {
        model += (model.empty() ? "" : " ") + c.model();
    }
    turns.reserve(static_cast<size_t>(c.turns_size()));
    for (const v1::Turn& t : c.turns()) {
        turns.emplace_back(t);
    }
    // Zero means no time is known: lastChangeAt stays empty and waitingSince falls back to the
    // caller's now. A value of 1500000000 becomes 1.5 seconds after the epoch.
    if (c.last_turn_at_ns() > 0) {
        lastChangeAt =
            TimePoint(std::chrono::duration<double>(static_cast<double>(c.last_turn_at_ns()) / 1e9));
    }
    // The question exists only while the state is waiting and the action has a call id to answer
    // with, so canStop and stateWord need no further checks on it.
    if (state == v1::CONVERSATION_WAITING && c.has_pending() && !c.pending().call_id().empty()) {
        pending.emplace(c.pending());
    }
    if (state == v1::CONVERSATION_FAILED) {
        // An unset error reads as a default message with empty fields, which ends in the fixed
        // sentence, so a failed conversation always has some text.
        const auto& e = c.error();
        errorText = !e.message().empty() ? e.message()
                    : !e.code().empty()  ? e.code()
                                         : "The assistant stopped.";
    }
}

// True while thinking with no tool at work. An assistant turn whose steps are done and running
// gives false; one whose steps are all done, or that has none yet, gives true.
bool ConversationView::isWaitingOnModel() const {
    if (!isThinking()) {
        return false;
    }
    if (turns.empty() || turns.back().role == TurnRow::Role::user) {
        return true;
    }
    const auto& steps = turns.back().steps;
    return std::none_of(steps.begin(), steps.end(),
                        [](const StepRow& s) { return s.state == v1::TOOL_CALL_RUNNING; });
}

std::string ConversationView::stateWord() const {
    switch (state) {
    case v1::CONVERSATION_IDLE:
        return "ready";
    case v1::CONVERSATION_THINKING:
        return "thinking";
    case v1::CONVERSATION_WAITING:
        // A view tool is answered by the app, so the user is not told to act. Waiting without a
        // usable pending action still reads "waiting for you".
        return pending && pending->isViewTool ? "working" : "waiting for you";
    case v1::CONVERSATION_ENDED:
        return "ended";
    case v1::CONVERSATION_FAILED:
        return "failed";
    default:
        return "starting";
    }
}

// Adds whatever it is given; matching the line to a conversation is the constructor's job, so
// direct callers must choose the lines themselves.
void UsageSoFar::add(const v1::UsageLine& line) {
    requests += line.requests();
    inputTokens += line.input_tokens();
    outputTokens += line.output_tokens();
    cacheReadTokens += line.cache_read_tokens();
    cacheWriteTokens += line.cache_write_tokens();
}

// Requests decide whether there is anything to say, so token counts without a request give
// nothing. Cache reads appear only above zero, and cache writes are summed but left out of the
// text.
std::optional<std::string> UsageSoFar::words() const {
    if (requests == 0) {
        return std::nullopt;
    }
    std::string out = requests == 1 ? "1 request" : std::to_string(requests) + " requests";
    out += ", " + AssistantWords::tokens(inputTokens) + " in";
    out += ", " + AssistantWords::tokens(outputTokens) + " out";
    if (cacheReadTokens > 0) {
        out += ", " + AssistantWords::tokens(cacheReadTokens) + " from cache";
    }
    return out;
}

} // namespace corvane::app

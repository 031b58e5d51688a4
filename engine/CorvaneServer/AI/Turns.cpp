/*
 * Changes and compares conversations as assistant turns stream in, stop or are cut off by a
 * restart. fold merges an incoming turn by its id and sets the state to idle, waiting or thinking;
 * closeStoppedTurn and closeAfterRestart end at idle. foldOnlyStreams and sameMilestones tell
 * growing text from changes that matter, and replay picks the snapshots a reader lacks. Nothing
 * here takes a lock, so a conversation must not be used by another thread while it is being
 * changed.
 */
#include "CorvaneServer/AI/Turns.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include <google/protobuf/util/message_differencer.h>

#include "CorvaneServer/AI/Redaction.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;
using google::protobuf::util::MessageDifferencer;

namespace {

// Reads the number of an id such as "t12"; "t", "x3", "t3a" and a value too large for a signed
// 64-bit number give none. "t-5" gives -5, which cannot raise the maximum in nextTurnID.
std::optional<std::int64_t> turnNumber(const std::string& id) {
    if (id.size() < 2 || id[0] != 't')
        return std::nullopt;
    std::string_view digits(id);
    digits.remove_prefix(1);
    // from_chars takes no leading plus, so one is skipped by hand; the check after it keeps "t+-5"
    // from passing as -5.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-' || digits.front() == '+')
            return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

void idle(v1::Conversation& conversation) {
    conversation.set_state(v1::CONVERSATION_IDLE);
    conversation.clear_pending();
}

} // namespace

std::string nextTurnID(const google::protobuf::RepeatedPtrField<v1::Turn>& turns) {
    // Starting from the count keeps the number growing even when ids do not parse: "a", "b", "t2"
    // give "t4", while "t1", "t9" give "t10".
    std::int64_t highest = turns.size();
    for (const auto& turn : turns) {
        if (const auto number = turnNumber(turn.turn_id()))
            highest = std::max(highest, *number);
    }
    // Unsigned, so the largest 64-bit id still has a successor.
    return "t" + std::to_string(static_cast<std::uint64_t>(highest) + 1);
}

// The last turn decides: after a user turn the missing reply is added as an empty, finished one,
// unless its id is already present; a last assistant turn with this id is finished in place;
// otherwise the turns stay as they are. The conversation ends idle in each case.
void closeStoppedTurn(v1::Conversation& conversation, const std::string& turnID, std::int64_t nowNs) {
    if (conversation.turns_size() > 0) {
        v1::Turn& last = *conversation.mutable_turns()->rbegin();
        if (last.role() == v1::ROLE_USER) {
            const auto& turns = conversation.turns();
            const bool known = std::any_of(turns.begin(), turns.end(),
                                           [&](const v1::Turn& turn) { return turn.turn_id() == turnID; });
            if (!known) {
                v1::Turn& added = *conversation.add_turns();
                added.set_turn_id(turnID);
                added.set_role(v1::ROLE_ASSISTANT);
                added.set_at_ns(nowNs);
                added.set_done(true);
                added.set_stop_reason(v1::STOP_REASON_STOPPED);
                conversation.set_last_turn_at_ns(nowNs);
            }
        } else if (last.role() == v1::ROLE_ASSISTANT && last.turn_id() == turnID) {
            if (last.stop_reason() == v1::STOP_REASON_UNSPECIFIED)
                last.set_stop_reason(v1::STOP_REASON_STOPPED);
            last.set_done(true);
            for (auto& call : *last.mutable_tools()) {
                switch (call.state()) {
                case v1::TOOL_CALL_RUNNING:
                    call.set_state(v1::TOOL_CALL_DONE);
                    call.set_is_error(true);
                    call.set_result_text("stopped");
                    break;
                // These calls were still waiting for an answer, so they end refused and get no
                // result text, unlike a running call, which ends as a failed one.
                case v1::TOOL_CALL_AWAITING_APPROVAL:
                case v1::TOOL_CALL_AWAITING_CLIENT:
                    call.set_state(v1::TOOL_CALL_REFUSED);
                    break;
                default:
                    break;
                }
            }
        }
    }
    idle(conversation);
}

void closeAfterRestart(v1::Conversation& conversation, std::int64_t nowNs) {
    const bool assistantLast =
        conversation.turns_size() > 0 && conversation.turns().rbegin()->role() == v1::ROLE_ASSISTANT;
    if (assistantLast) {
        const std::string id = conversation.turns().rbegin()->turn_id();
        closeStoppedTurn(conversation, id, nowNs);
        v1::Turn& last = *conversation.mutable_turns()->rbegin();
        last.set_text(last.text().empty() ? std::string(kRestartNote)
                                          : last.text() + "\n\n" + std::string(kRestartNote));
        // Set after closeStoppedTurn, so that it replaces whatever reason that call set or kept.
        last.set_stop_reason(v1::STOP_REASON_RESTARTED);
    } else {
        // Taken before add_turns, which would raise the count: with t1 to t3 this gives t4, but it
        // would give t5 once the new turn is in.
        const std::string id = nextTurnID(conversation.turns());
        v1::Turn& added = *conversation.add_turns();
        added.set_turn_id(id);
        added.set_role(v1::ROLE_ASSISTANT);
        added.set_text(std::string(kRestartNote));
        added.set_at_ns(nowNs);
        added.set_done(true);
        added.set_stop_reason(v1::STOP_REASON_RESTARTED);
    }
    conversation.set_last_turn_at_ns(nowNs);
    idle(conversation);
}

void fold(v1::Conversation& conversation, v1::Turn turn, std::int64_t nowNs) {
    turn.set_role(v1::ROLE_ASSISTANT);
    if (turn.at_ns() == 0)
        turn.set_at_ns(nowNs);
    const bool done = turn.done();
    // Points into turn, so the pending action is copied out before turn is moved into the
    // conversation below.
    const v1::ToolCall* lastCall = turn.tools_size() > 0 ? &*turn.tools().rbegin() : nullptr;
    v1::PendingAction pending;
    bool waiting = false;
    if (!done && lastCall != nullptr &&
        (lastCall->state() == v1::TOOL_CALL_AWAITING_APPROVAL ||
         lastCall->state() == v1::TOOL_CALL_AWAITING_CLIENT)) {
        waiting = true;
        pending.set_call_id(lastCall->call_id());
        pending.set_tool(lastCall->tool());
        pending.set_arguments_json(lastCall->arguments_json());
        pending.set_reason(lastCall->reason());
        *pending.mutable_offers() = lastCall->offers();
        pending.set_view_tool(lastCall->state() == v1::TOOL_CALL_AWAITING_CLIENT);
    }
    v1::Turn* same = nullptr;
    for (auto& held : *conversation.mutable_turns()) {
        if (held.turn_id() == turn.turn_id()) {
            same = &held;
            break;
        }
    }
    // A known turn is replaced whole, so the incoming one must carry all its text and calls so
    // far, not just the new part.
    if (same != nullptr) {
        *same = std::move(turn);
    } else {
        *conversation.add_turns() = std::move(turn);
    }
    conversation.set_last_turn_at_ns(nowNs);
    if (done) {
        idle(conversation);
    } else if (waiting) {
        conversation.set_state(v1::CONVERSATION_WAITING);
        *conversation.mutable_pending() = std::move(pending);
    } else {
        conversation.set_state(v1::CONVERSATION_THINKING);
        conversation.clear_pending();
    }
}

v1::Turn redacted(v1::Turn turn, std::string_view secret) {
    if (secret.empty())
        return turn;
    return redacted(std::move(turn), KeyForms(secret));
}

v1::Turn redacted(v1::Turn turn, const KeyForms& forms) {
    if (forms.empty())
        return turn;
    // In place; an empty field is left as it is.
    if (!turn.turn_id().empty())
        forms.redact(*turn.mutable_turn_id());
    if (!turn.text().empty())
        forms.redact(*turn.mutable_text());
    for (auto& call : *turn.mutable_tools()) {
        if (!call.call_id().empty())
            forms.redact(*call.mutable_call_id());
        if (!call.tool().empty())
            forms.redact(*call.mutable_tool());
        if (!call.arguments_json().empty())
            forms.redact(*call.mutable_arguments_json());
        if (!call.result_text().empty())
            forms.redact(*call.mutable_result_text());
        if (!call.result_json().empty())
            forms.redact(*call.mutable_result_json());
        if (!call.reason().empty())
            forms.redact(*call.mutable_reason());
    }
    return turn;
}

v1::Conversation milestones(const v1::Conversation& conversation) {
    v1::Conversation copy = conversation;
    copy.set_seq(0);
    copy.set_last_turn_at_ns(0);
    // Unfinished text is dropped so that two stages of a streaming turn, "Hel" and "Hello", come
    // out equal.
    for (auto& turn : *copy.mutable_turns()) {
        if (!turn.done())
            turn.clear_text();
    }
    return copy;
}

namespace {

// Field by field, so a commit into a long conversation costs little more than its copy; reflection
// over every finished turn cost a hundred copies. The text of an unfinished turn is not compared.
bool sameTurn(const v1::Turn& x, const v1::Turn& y) {
    // A field added to Turn must be added here by hand, or its changes go unseen. Equal tool
    // counts make the index loop below valid for both turns.
    if (x.turn_id() != y.turn_id() || x.role() != y.role() || x.at_ns() != y.at_ns() ||
        x.done() != y.done() || x.stop_reason() != y.stop_reason() || x.tools_size() != y.tools_size() ||
        (x.done() && x.text() != y.text()))
        return false;
    for (int i = 0; i < x.tools_size(); ++i) {
        if (!MessageDifferencer::Equals(x.tools(i), y.tools(i)))
            return false;
    }
    return true;
}

} // namespace

bool sameMilestones(const v1::Conversation& a, const v1::Conversation& b) {
    if (a.turns_size() != b.turns_size())
        return false;
    for (int i = 0; i < a.turns_size(); ++i) {
        if (!sameTurn(a.turns(i), b.turns(i)))
            return false;
    }
    // The turns were compared above, so the differencer covers the rest; a field newly added to
    // Conversation is compared by default.
    const auto* descriptor = v1::Conversation::descriptor();
    MessageDifferencer top;
    top.IgnoreField(descriptor->FindFieldByName("seq"));
    top.IgnoreField(descriptor->FindFieldByName("last_turn_at_ns"));
    top.IgnoreField(descriptor->FindFieldByName("turns"));
    return top.Compare(a, b);
}

// Predicts, without changing anything, whether fold would alter only unfinished text and the time
// of the last turn. A held t4 at 100 with "Hel" and an incoming t4 at 100 with "Hello" give true;
// an incoming time of 0 with nowNs 200 gives false, as fold would move the turn to 200. It mirrors
// fold's rules, so the two must change together.
bool foldOnlyStreams(const v1::Conversation& conversation, const v1::Turn& turn, std::int64_t nowNs) {
    if (turn.done() || conversation.state() != v1::CONVERSATION_THINKING || conversation.has_pending())
        return false;
    if (turn.tools_size() > 0) {
        const auto state = turn.tools().rbegin()->state();
        if (state == v1::TOOL_CALL_AWAITING_APPROVAL || state == v1::TOOL_CALL_AWAITING_CLIENT)
            return false; // the fold would leave the conversation waiting
    }
    for (const auto& held : conversation.turns()) {
        if (held.turn_id() != turn.turn_id())
            continue;
        // What sameTurn compares of two unfinished turns, with the role and time fold would give.
        if (held.done() || held.role() != v1::ROLE_ASSISTANT ||
            held.at_ns() != (turn.at_ns() == 0 ? nowNs : turn.at_ns()) ||
            held.stop_reason() != turn.stop_reason() || held.tools_size() != turn.tools_size())
            return false;
        for (int i = 0; i < turn.tools_size(); ++i) {
            if (!MessageDifferencer::Equals(held.tools(i), turn.tools(i)))
                return false;
        }
        return true;
    }
    return false;
}

// Searches from the newest turn, so a call id used in two turns changes the later one. The
// callback runs at most once, on the live record; false means it did not run.
bool updateCall(v1::Conversation& conversation, const std::string& callID,
                const std::function<void(v1::ToolCall&)>& change) {
    auto& turns = *conversation.mutable_turns();
    for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
        for (auto& call : *turn->mutable_tools()) {
            if (call.call_id() == callID) {
                change(call);
                return true;
            }
        }
    }
    return false;
}

// Gives nothing to a reader who is up to date, the missed snapshots when history reaches back far
// enough, and otherwise the current one alone. With history 5, 6, 7 and current 7, a reader at 5
// gets 6 and 7, while one at 3 gets only 7, because 4 is gone. A number ahead of current also gets
// only current.
std::vector<ConversationPtr> replay(const std::deque<ConversationPtr>& history,
                                    const ConversationPtr& current, std::uint64_t sinceSeq) {
    if (sinceSeq == current->seq())
        return {};
    if (sinceSeq != 0 && sinceSeq < current->seq()) {
        std::vector<ConversationPtr> missed;
        for (const auto& snapshot : history) {
            if (snapshot->seq() > sinceSeq)
                missed.push_back(snapshot);
        }
        // Only the first number is checked, so history must be ascending, without gaps, and end
        // with the current snapshot.
        if (!missed.empty() && missed.front()->seq() == sinceSeq + 1)
            return missed;
    }
    return {current};
}

} // namespace corvane::server

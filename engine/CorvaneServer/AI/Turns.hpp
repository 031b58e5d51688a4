#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/v1/ai.pb.h"

namespace corvane::server {

class KeyForms;

// A committed conversation, shared read-only by the history, every watcher and the session's event.
using ConversationPtr = std::shared_ptr<const corvane::v1::Conversation>;

// What the daemon appends to a turn the restart cut short.
inline constexpr std::string_view kRestartNote = "(the daemon restarted during this turn)";

// The id of the next user turn: "t" and one more than the number of turns or the largest number of a
// "t<decimal>" id, whichever is larger.
std::string nextTurnID(const google::protobuf::RepeatedPtrField<corvane::v1::Turn>& turns);

// Closes the assistant turn `turnID` that a stop cut short (or adds it, done and empty, when the worker
// had not written it yet), then leaves the conversation idle with nothing pending.
void closeStoppedTurn(corvane::v1::Conversation& conversation, const std::string& turnID, std::int64_t nowNs);

// Closes the turn a daemon restart interrupted, with the restart note, and leaves the conversation idle.
void closeAfterRestart(corvane::v1::Conversation& conversation, std::int64_t nowNs);

// Merges one turn a worker wrote (as the assistant's) and sets the state and pending action from it.
void fold(corvane::v1::Conversation& conversation, corvane::v1::Turn turn, std::int64_t nowNs);

// The turn with every form of the key removed from its texts.
corvane::v1::Turn redacted(corvane::v1::Turn turn, std::string_view secret);
// The same with the key's forms worked out beforehand.
corvane::v1::Turn redacted(corvane::v1::Turn turn, const KeyForms& forms);

// A copy without seq, last_turn_at_ns and the text of unfinished turns: what is worth a save.
corvane::v1::Conversation milestones(const corvane::v1::Conversation& conversation);
// milestones(a) == milestones(b), without copying either.
bool sameMilestones(const corvane::v1::Conversation& a, const corvane::v1::Conversation& b);

// True when folding `turn` (at nowNs) would change only the text of a turn still being written and
// the time of the last turn, which milestones leave out: sameMilestones before and after, without
// comparing the whole record.
bool foldOnlyStreams(const corvane::v1::Conversation& conversation, const corvane::v1::Turn& turn,
                     std::int64_t nowNs);

// Applies `change` to the first tool call named `callID`, newest turn first; false when none is.
bool updateCall(corvane::v1::Conversation& conversation, const std::string& callID,
                const std::function<void(corvane::v1::ToolCall&)>& change);

// What a new watcher receives first: the snapshots after sinceSeq when the history covers the gap,
// else the current one alone, and nothing when it is up to date.
std::vector<ConversationPtr> replay(const std::deque<ConversationPtr>& history,
                                    const ConversationPtr& current, std::uint64_t sinceSeq);

} // namespace corvane::server

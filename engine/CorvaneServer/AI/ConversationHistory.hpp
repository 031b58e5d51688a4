#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "CorvaneServer/AI/Turns.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {

// The snapshots of a conversation's newest commits, oldest first. A streamed commit rewrites the text of
// one turn and nothing else, so once a later commit follows it, only that turn is kept beside the
// snapshot its run of streamed commits started from: a long reply then holds a few whole snapshots
// rather than one per piece of text, and the newest is always whole.
class ConversationHistory {
public:
    explicit ConversationHistory(std::size_t limit) : limit_(limit) {}

    // Keeps the snapshot of one more commit and drops the oldest beyond the limit. streamedTurn: the
    // position of the one turn whose text the commit rewrote when it changed nothing else but `seq` and
    // `last_turn_at_ns`; -1 for any other commit.
    void push(ConversationPtr snapshot, int streamedTurn = -1);
    // Lets go of the newest snapshot when it was streamed and can be built again, so that a copy made
    // before the next push may reuse its storage while it is still warm. Until then newest() is none.
    void settle();
    // The newest snapshot; none when empty.
    ConversationPtr newest() const;
    // Every kept snapshot above sinceSeq, oldest first, when the history still holds sinceSeq + 1;
    // otherwise none. Snapshots kept by their change are built again.
    std::deque<ConversationPtr> after(std::uint64_t sinceSeq) const;
    std::size_t size() const { return kept_.size(); }
    void clear() { kept_.clear(); }

private:
    struct Kept {
        std::uint64_t seq = 0;
        ConversationPtr whole; // none once a streamed commit is kept by its change
        // A streamed commit: the whole snapshot before its run began, and every turn the run has
        // rewritten since, by position.
        ConversationPtr base;
        std::shared_ptr<const std::map<int, corvane::v1::Turn>> turns;
        std::int64_t lastTurnAtNs = 0;
    };
    static ConversationPtr rebuilt(const Kept& kept);

    std::size_t limit_;
    std::deque<Kept> kept_;
};

} // namespace corvane::server

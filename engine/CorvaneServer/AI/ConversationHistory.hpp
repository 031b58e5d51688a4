#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "CorvaneServer/AI/SnapshotPool.hpp"
#include "CorvaneServer/AI/Turns.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {

// Makes and keeps the snapshots of a conversation's newest commits, oldest first. A streamed commit
// rewrites the text of one turn and nothing else, so its snapshot shares every other turn with the
// whole snapshot its run of streamed commits started from: each piece of a long reply costs a copy of
// the turns the run rewrote, not of the record, and every kept snapshot stays whole to its readers.
class ConversationHistory {
public:
    ConversationHistory(std::size_t limit, std::shared_ptr<SnapshotPool> pool)
        : limit_(limit), pool_(std::move(pool)) {}

    // The snapshot of the record as just committed, kept as the newest; the oldest beyond the limit is
    // dropped. streamedTurn: the position of the one turn whose text the commit rewrote when it changed
    // nothing else but `seq` and `last_turn_at_ns`; -1 for any other commit.
    ConversationPtr commit(corvane::v1::Conversation& record, int streamedTurn = -1);
    // The newest snapshot; none when empty.
    ConversationPtr newest() const { return kept_.empty() ? nullptr : kept_.back(); }
    // Every kept snapshot above sinceSeq, oldest first, when the history still holds sinceSeq + 1;
    // otherwise none.
    std::deque<ConversationPtr> after(std::uint64_t sinceSeq) const;
    std::size_t size() const { return kept_.size(); }
    void clear();

private:
    std::size_t limit_;
    std::shared_ptr<SnapshotPool> pool_;
    std::deque<ConversationPtr> kept_;
    // The run of streamed commits the newest snapshot ends: the whole snapshot it started from and the
    // positions of the turns rewritten since (none: the newest is that whole snapshot).
    ConversationPtr base_;
    std::vector<int> rewritten_;
};

} // namespace corvane::server

/*
 * Turns each committed record into a snapshot that readers can hold, and keeps the newest ones up
 * to the limit. A streamed commit shares turns with the whole snapshot in base_, while any other
 * commit makes a new base and empties rewritten_.
 */
#include "CorvaneServer/AI/ConversationHistory.hpp"

#include <algorithm>
#include <utility>

namespace corvane::server {

namespace v1 = corvane::v1;

ConversationPtr ConversationHistory::commit(v1::Conversation& record, int streamedTurn) {
    const bool follows = !kept_.empty() && kept_.back()->seq() + 1 == record.seq();
    // With seq 7 newest, a streamed commit at 8 with as many turns as the base can share; a gap or
    // an added turn takes a whole copy.
    const bool streams = streamedTurn >= 0 && follows && base_ && streamedTurn < record.turns_size() &&
                         base_->turns_size() == record.turns_size();
    ConversationPtr snapshot;
    if (streams) {
        if (std::find(rewritten_.begin(), rewritten_.end(), streamedTurn) == rewritten_.end())
            rewritten_.insert(std::upper_bound(rewritten_.begin(), rewritten_.end(), streamedTurn),
                              streamedTurn);
        snapshot = pool_->sharing(base_, record, rewritten_);
    } else {
        snapshot = pool_->copyOf(record);
        base_ = snapshot;
        rewritten_.clear();
    }
    kept_.push_back(snapshot);
    while (kept_.size() > limit_)
        kept_.pop_front();
    return snapshot;
}

std::deque<ConversationPtr> ConversationHistory::after(std::uint64_t sinceSeq) const {
    std::deque<ConversationPtr> snapshots;
    // With 5 to 9 kept, sinceSeq 4 gets all five but 3 gets none, as 4 is gone.
    if (kept_.empty() || kept_.front()->seq() > sinceSeq + 1)
        return snapshots;
    for (const ConversationPtr& kept : kept_) {
        if (kept->seq() > sinceSeq)
            snapshots.push_back(kept);
    }
    return snapshots;
}

void ConversationHistory::clear() {
    kept_.clear();
    base_.reset();
    rewritten_.clear();
}

} // namespace corvane::server

#include "CorvaneServer/AI/ConversationHistory.hpp"

#include <utility>

namespace corvane::server {

namespace v1 = corvane::v1;

void ConversationHistory::push(ConversationPtr snapshot, int streamedTurn) {
    Kept kept;
    kept.seq = snapshot->seq();
    settle();
    const Kept* previous = kept_.empty() || kept_.back().seq + 1 != kept.seq ? nullptr : &kept_.back();
    const ConversationPtr base = previous == nullptr ? nullptr
                                 : previous->base    ? previous->base
                                                     : previous->whole;
    if (streamedTurn >= 0 && base && streamedTurn < base->turns_size() &&
        base->turns_size() == snapshot->turns_size()) {
        auto turns = previous->base ? std::make_shared<std::map<int, v1::Turn>>(*previous->turns)
                                    : std::make_shared<std::map<int, v1::Turn>>();
        (*turns)[streamedTurn] = snapshot->turns(streamedTurn);
        kept.base = base;
        kept.turns = std::move(turns);
        kept.lastTurnAtNs = snapshot->last_turn_at_ns();
    }
    kept.whole = std::move(snapshot);
    kept_.push_back(std::move(kept));
    while (kept_.size() > limit_)
        kept_.pop_front();
}

void ConversationHistory::settle() {
    // What a streamed commit changed is enough to build it again.
    if (!kept_.empty() && kept_.back().base)
        kept_.back().whole.reset();
}

ConversationPtr ConversationHistory::newest() const {
    return kept_.empty() ? nullptr : kept_.back().whole;
}

std::deque<ConversationPtr> ConversationHistory::after(std::uint64_t sinceSeq) const {
    std::deque<ConversationPtr> snapshots;
    if (kept_.empty() || kept_.front().seq > sinceSeq + 1)
        return snapshots;
    for (const Kept& kept : kept_) {
        if (kept.seq > sinceSeq)
            snapshots.push_back(kept.whole ? kept.whole : rebuilt(kept));
    }
    return snapshots;
}

ConversationPtr ConversationHistory::rebuilt(const Kept& kept) {
    auto snapshot = std::make_shared<v1::Conversation>(*kept.base);
    snapshot->set_seq(kept.seq);
    snapshot->set_last_turn_at_ns(kept.lastTurnAtNs);
    for (const auto& [at, turn] : *kept.turns)
        *snapshot->mutable_turns(at) = turn;
    return snapshot;
}

} // namespace corvane::server

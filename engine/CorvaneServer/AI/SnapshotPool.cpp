#include "CorvaneServer/AI/SnapshotPool.hpp"

#include <utility>

namespace corvane::server {

namespace v1 = corvane::v1;

std::shared_ptr<SnapshotPool> SnapshotPool::create(std::size_t spares) {
    return std::make_shared<SnapshotPool>(Passkey{}, spares);
}

SnapshotPool::SnapshotPool(Passkey, std::size_t spares) : limit_(spares) {
    spares_.reserve(limit_); // so giving a snapshot back never allocates, and never throws
}

ConversationPtr SnapshotPool::copyOf(const v1::Conversation& conversation) {
    std::unique_ptr<v1::Conversation> storage;
    {
        std::lock_guard lock(mutex_);
        if (!spares_.empty()) {
            storage = std::move(spares_.back());
            spares_.pop_back();
        }
    }
    if (storage) {
        storage->CopyFrom(conversation);
    } else {
        storage = std::make_unique<v1::Conversation>(conversation);
    }
    return ConversationPtr(storage.release(), GiveBack{weak_from_this()});
}

ConversationPtr SnapshotPool::sharing(const ConversationPtr& whole, v1::Conversation& record,
                                      const std::vector<int>& rewritten) {
    auto snapshot = std::make_unique<v1::Conversation>();
    {
        // Every field but the turns, copied with the turns parked aside for the moment.
        google::protobuf::RepeatedPtrField<v1::Turn> parked;
        record.mutable_turns()->Swap(&parked);
        struct Unpark {
            v1::Conversation& record;
            google::protobuf::RepeatedPtrField<v1::Turn>& parked;
            ~Unpark() { record.mutable_turns()->Swap(&parked); }
        } unpark{record, parked};
        snapshot->CopyFrom(record);
    }
    const int count = record.turns_size();
    auto& turns = *snapshot->mutable_turns();
    turns.Reserve(count);
    // Until the deleter takes over, a throw must free only the turns this snapshot owns.
    ConversationPtr owned(snapshot.release(), GiveBackBorrowed{whole});
    auto next = rewritten.begin();
    for (int at = 0; at < count; ++at) {
        if (next != rewritten.end() && *next == at) {
            ++next;
            auto copy = std::make_unique<v1::Turn>(record.turns(at));
            turns.UnsafeArenaAddAllocated(copy.release());
        } else {
            // Borrowed: never written through, and released again before the snapshot is freed.
            turns.UnsafeArenaAddAllocated(const_cast<v1::Turn*>(&whole->turns(at)));
        }
    }
    return owned;
}

void SnapshotPool::GiveBackBorrowed::operator()(v1::Conversation* conversation) const {
    auto& turns = *conversation->mutable_turns();
    while (!turns.empty()) {
        const int at = turns.size() - 1;
        v1::Turn* turn = turns.UnsafeArenaReleaseLast();
        if (turn != &whole->turns(at))
            delete turn;
    }
    delete conversation;
}

std::size_t SnapshotPool::spareCount() {
    std::lock_guard lock(mutex_);
    return spares_.size();
}

void SnapshotPool::GiveBack::operator()(v1::Conversation* conversation) const {
    std::unique_ptr<v1::Conversation> owned(conversation);
    const auto kept = pool.lock();
    if (!kept)
        return;
    std::lock_guard lock(kept->mutex_);
    if (kept->spares_.size() < kept->limit_)
        kept->spares_.push_back(std::move(owned));
    // One not kept is freed after the lock is released: `owned` outlives `lock`.
}

} // namespace corvane::server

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

#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "CorvaneServer/AI/Turns.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {

// Copies conversations into snapshots, reusing the storage of snapshots no one holds any more: a
// copy into a record of the same shape fills strings and turns already allocated, where a fresh
// one allocates each and the snapshot it replaces frees each. Any thread may drop a snapshot.
// A snapshot may also share most of its turns with a whole one instead of copying them.
class SnapshotPool : public std::enable_shared_from_this<SnapshotPool> {
public:
    // spares : how many dropped snapshots are kept for reuse
    static std::shared_ptr<SnapshotPool> create(std::size_t spares);

    ConversationPtr copyOf(const corvane::v1::Conversation& conversation);
    // A snapshot of `record` that holds copies of the turns at `rewritten` (ascending) and every other
    // field, and shares the other turns with `whole`, which must equal the record in those turns and
    // in their number. It keeps `whole` alive. The record is left as it was.
    static ConversationPtr sharing(const ConversationPtr& whole, corvane::v1::Conversation& record,
                                   const std::vector<int>& rewritten);
    std::size_t spareCount();

    struct Passkey {
        explicit Passkey() = default;
    };
    SnapshotPool(Passkey, std::size_t spares);

private:
    struct GiveBack {
        std::weak_ptr<SnapshotPool> pool;
        void operator()(corvane::v1::Conversation* conversation) const;
    };
    // Frees a sharing snapshot: its own turns, never the ones it borrowed.
    struct GiveBackBorrowed {
        ConversationPtr whole;
        void operator()(corvane::v1::Conversation* conversation) const;
    };

    const std::size_t limit_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<corvane::v1::Conversation>> spares_;
};

} // namespace corvane::server

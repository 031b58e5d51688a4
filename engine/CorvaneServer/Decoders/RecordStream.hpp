#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "EngineCore/BoundedQueue.hpp"

namespace corvane::v1 {
class DecodeRecord;
} // namespace corvane::v1

namespace corvane::server {

class RecordHub;

// What one subscriber wants of the hub: one job's records, one protocol's, or all of them.
// Names compare exactly as they stand.
struct RecordScope {
    enum class Kind { job, protocolNamed, all };
    Kind kind = Kind::all;
    std::string name; // the job id or the protocol; empty for all

    static RecordScope job(std::string jobID) { return {Kind::job, std::move(jobID)}; }
    static RecordScope protocolNamed(std::string protocol) {
        return {Kind::protocolNamed, std::move(protocol)};
    }
    static RecordScope all() { return {}; }

    bool covers(const v1::DecodeRecord& record) const;
    bool operator==(const RecordScope&) const = default;
};

// One subscriber's records from the hub: the replayed ones first, then what is published after
// the subscription, keeping the newest 256 not yet taken. Records are shared, never changed.
// A move-only handle holding the hub weakly: destroying it (or cancel()) leaves the hub. Never
// destroy one while holding a lock that publishing takes.
class RecordStream {
public:
    using Record = std::shared_ptr<const v1::DecodeRecord>;
    static constexpr std::size_t kBufferSize = 256;

    RecordStream(RecordStream&& other) noexcept;
    RecordStream& operator=(RecordStream&& other) noexcept;
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;
    ~RecordStream();

    // The next record, waiting up to `timeout`; null on time-out and once ended().
    Record next(std::chrono::milliseconds timeout);
    // True once the hub has finished the stream (or it was cancelled) and every record is taken.
    bool ended() const;
    // Leaves the hub now; the stream ends after what it holds.
    void cancel() noexcept;

private:
    friend class RecordHub;
    using Queue = engine::BoundedQueue<Record>;

    // The hub's state, shared with its streams so that a stream may outlive the hub.
    struct Registry {
        struct Sink {
            RecordScope scope;
            std::shared_ptr<Queue> queue;
        };
        struct Kept {
            Record record;
            std::size_t bytes = 0;
        };
        struct Retained {
            std::deque<Kept> records; // oldest first
            std::size_t bytes = 0;
        };
        mutable std::mutex mutex;
        std::unordered_map<std::uint64_t, Sink> sinks;
        std::unordered_map<std::string, Retained> retained; // by job id
        std::uint64_t nextKey = 1;
    };

    RecordStream(std::weak_ptr<Registry> registry, std::uint64_t key, std::shared_ptr<Queue> queue);

    std::weak_ptr<Registry> registry_;
    std::uint64_t key_ = 0;
    std::shared_ptr<Queue> queue_; // null once moved from
};

} // namespace corvane::server

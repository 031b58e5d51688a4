#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneServer/Decoders/RecordSink.hpp"
#include "CorvaneServer/Decoders/RecordStream.hpp"

namespace corvane::v1 {
class RecordSubscription;
} // namespace corvane::v1

namespace corvane::server {

// The daemon's live point for decoded records: runners publish every accepted record, each
// subscriber's stream gets those its scope covers, and every job's newest records stay for a
// subscriber that comes back after a known `seq`. Memory only; one per daemon. Publishing never
// waits for subscribers: a slow one loses its oldest records.
class RecordHub final : public RecordSink {
public:
    // What a job's list keeps, whichever bound is reached first; the oldest go first.
    static constexpr std::size_t kRetainedRecords = 256;
    static constexpr std::size_t kRetainedBytes = std::size_t{16} << 20;

    RecordHub();
    ~RecordHub() override;
    RecordHub(const RecordHub&) = delete;
    RecordHub& operator=(const RecordHub&) = delete;

    // A new stream for `scope`. Only a job scope with `sinceSeq` replays: the job's kept records
    // whose seq is above it, oldest first, then the live ones with nothing lost or doubled between.
    RecordStream subscribe(const RecordScope& scope, std::optional<std::uint64_t> sinceSeq);
    // The same from a SubscribeRecords request: `job_id`, `protocol`, else (`all` either way, or
    // nothing) every record; `since_seq` when set.
    RecordStream subscribe(const v1::RecordSubscription& request);

    // Keeps the record for its job and queues it to every stream whose scope covers it. The hub
    // only compares `seq`, and reads nothing else but `job_id` and `protocol`.
    void publish(const v1::DecodeRecord& record) override;

    // Ends every stream after what it holds; the kept records stay and new subscriptions work.
    void finishAll();

    // Drops a job's kept records: the job store calls it for the jobs it lets go.
    void forget(const std::string& jobID);

    std::size_t subscriberCount() const;

private:
    using Registry = RecordStream::Registry;
    std::shared_ptr<Registry> registry_;
};

} // namespace corvane::server

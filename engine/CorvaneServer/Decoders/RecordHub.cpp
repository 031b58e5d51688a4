#include "CorvaneServer/Decoders/RecordHub.hpp"

#include <utility>
#include <vector>

#include "corvane/v1/decode.pb.h"

namespace corvane::server {

RecordHub::RecordHub() : registry_(std::make_shared<Registry>()) {}

RecordHub::~RecordHub() = default;

RecordStream RecordHub::subscribe(const RecordScope& scope, std::optional<std::uint64_t> sinceSeq) {
    auto queue = std::make_shared<RecordStream::Queue>(RecordStream::kBufferSize,
                                                       engine::BoundedQueueOverflow::dropOldest);
    std::uint64_t key = 0;
    {
        // Replay and registration in one turn, so no record falls between them or comes twice.
        std::lock_guard lock(registry_->mutex);
        if (scope.kind == RecordScope::Kind::job && sinceSeq) {
            if (const auto found = registry_->retained.find(scope.name); found != registry_->retained.end()) {
                for (const Registry::Kept& kept : found->second.records) {
                    if (kept.record->seq() > *sinceSeq) {
                        queue->push(kept.record);
                    }
                }
            }
        }
        key = registry_->nextKey++;
        registry_->sinks.emplace(key, Registry::Sink{scope, queue});
    }
    return RecordStream(registry_, key, std::move(queue));
}

RecordStream RecordHub::subscribe(const v1::RecordSubscription& request) {
    RecordScope scope;
    switch (request.scope_case()) {
    case v1::RecordSubscription::kJobId:
        scope = RecordScope::job(request.job_id());
        break;
    case v1::RecordSubscription::kProtocol:
        scope = RecordScope::protocolNamed(request.protocol());
        break;
    default:
        break;
    }
    return subscribe(scope, request.has_since_seq() ? std::optional(request.since_seq()) : std::nullopt);
}

void RecordHub::publish(const v1::DecodeRecord& record) {
    // Copied and sized before the lock; what leaves the lists is freed after it.
    auto shared = std::make_shared<const v1::DecodeRecord>(record);
    const std::size_t bytes = shared->ByteSizeLong();
    std::vector<RecordStream::Record> released;
    std::lock_guard lock(registry_->mutex);
    Registry::Retained& kept = registry_->retained[shared->job_id()];
    kept.records.push_back({shared, bytes});
    kept.bytes += bytes;
    while (kept.records.size() > kRetainedRecords || kept.bytes > kRetainedBytes) {
        kept.bytes -= kept.records.front().bytes;
        released.push_back(std::move(kept.records.front().record));
        kept.records.pop_front();
    }
    for (const auto& [key, sink] : registry_->sinks) {
        if (sink.scope.covers(*shared)) {
            if (auto pushed = sink.queue->push(shared); pushed.lost) {
                released.push_back(std::move(*pushed.lost));
            }
        }
    }
}

void RecordHub::finishAll() {
    std::unordered_map<std::uint64_t, Registry::Sink> sinks;
    {
        std::lock_guard lock(registry_->mutex);
        sinks.swap(registry_->sinks);
    }
    for (const auto& [key, sink] : sinks) {
        sink.queue->close();
    }
}

void RecordHub::forget(const std::string& jobID) {
    decltype(registry_->retained)::node_type dropped;
    std::lock_guard lock(registry_->mutex);
    dropped = registry_->retained.extract(jobID);
}

std::size_t RecordHub::subscriberCount() const {
    std::lock_guard lock(registry_->mutex);
    return registry_->sinks.size();
}

} // namespace corvane::server

#include "CorvaneServer/Decoders/RecordStream.hpp"

#include <utility>

#include "corvane/v1/decode.pb.h"

namespace corvane::server {

bool RecordScope::covers(const v1::DecodeRecord& record) const {
    switch (kind) {
    case Kind::job:
        return record.job_id() == name;
    case Kind::protocolNamed:
        return record.protocol() == name;
    case Kind::all:
        return true;
    }
    return false;
}

RecordStream::RecordStream(std::weak_ptr<Registry> registry, std::uint64_t key, std::shared_ptr<Queue> queue)
    : registry_(std::move(registry)), key_(key), queue_(std::move(queue)) {}

RecordStream::RecordStream(RecordStream&& other) noexcept
    : registry_(std::move(other.registry_)), key_(std::exchange(other.key_, 0)),
      queue_(std::move(other.queue_)) {}

RecordStream& RecordStream::operator=(RecordStream&& other) noexcept {
    if (this != &other) {
        cancel();
        registry_ = std::move(other.registry_);
        key_ = std::exchange(other.key_, 0);
        queue_ = std::move(other.queue_);
    }
    return *this;
}

RecordStream::~RecordStream() {
    cancel();
}

RecordStream::Record RecordStream::next(std::chrono::milliseconds timeout) {
    if (!queue_) {
        return nullptr;
    }
    std::optional<Record> record = queue_->pop(timeout);
    return record ? std::move(*record) : nullptr;
}

bool RecordStream::ended() const {
    return !queue_ || queue_->ended();
}

void RecordStream::cancel() noexcept {
    if (!queue_) {
        return;
    }
    if (const std::shared_ptr<Registry> registry = registry_.lock()) {
        std::lock_guard lock(registry->mutex);
        registry->sinks.erase(key_);
    }
    registry_.reset();
    queue_->close();
}

} // namespace corvane::server

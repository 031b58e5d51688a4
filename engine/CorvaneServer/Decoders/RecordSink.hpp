#pragma once

namespace corvane::v1 {
class DecodeRecord;
} // namespace corvane::v1

namespace corvane::server {

// Where a decode job's finished records go: subscribers, the record file, notifications.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // Called once per record, in the order the job emitted them; must not block for long.
    virtual void publish(const v1::DecodeRecord& record) = 0;
};

} // namespace corvane::server

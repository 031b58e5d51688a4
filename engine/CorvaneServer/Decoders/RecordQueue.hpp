#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "corvane/v1/decode.pb.h"

namespace corvane::server {

// The records one plug-in wrote, from its stdout reader to the runner. Bounded, and a full queue
// makes the reader wait instead of dropping: the plug-in then blocks on its output, so nothing
// is lost and a plug-in that outruns the runner cannot grow the daemon.
class RecordQueue {
public:
    static constexpr std::size_t kCapacity = 4096;

    explicit RecordQueue(std::size_t capacity = kCapacity);

    // Waits for room; false (the record dropped) once the queue is finished or abandoned.
    bool push(v1::DecodeRecord record);
    // The producer's end: the consumer gets what is buffered, then the end.
    void finish();
    // The consumer's end: a waiting push returns false at once and later ones do too.
    void abandon();

    // The oldest record, waiting up to `timeout`; nothing on time-out and at the end.
    std::optional<v1::DecodeRecord> pop(std::chrono::milliseconds timeout);
    // Finished and empty.
    bool ended() const;
    std::size_t size() const;

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<v1::DecodeRecord> items_;
    bool finished_ = false;
    bool abandoned_ = false;
};

} // namespace corvane::server

#pragma once

#include "common/ThreadStart.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane/v1/common.pb.h"
#include "pkg/plugin/Runtime.hpp"

namespace corvane::tools::plugin {

// One finished over on its way to the decoder.
struct QueuedSegment {
    std::uint64_t n = 0; // its number in the run, from 1
    OverSamples samples;
    std::optional<v1::SampleTime> at;
};

// The thread that calls SegmentDecoder::segment, one over at a time, and alone writes records:
// each one size-delimited through its own 4 KiB writer and flushed at once.
class SegmentWorker {
public:
    static constexpr std::size_t kQueueLength = 8;
    static constexpr std::size_t kWriterBytes = 4096;

    // Throws std::runtime_error with the plugin's line when the thread cannot start.
    SegmentWorker(SegmentDecoder& decoder, int outputFd, int errorFd, const common::ThreadStart& start = {});
    ~SegmentWorker();
    SegmentWorker(const SegmentWorker&) = delete;
    SegmentWorker& operator=(const SegmentWorker&) = delete;

    // Never waits on the engine: with 8 overs waiting, the oldest of them is dropped with a line.
    void enqueue(QueuedSegment segment);
    // Closes the queue and waits until every over queued is decoded. Empty, or
    // "plugin: write record: <reason>" when a record could not be written.
    std::string finish();

private:
    void run();

    SegmentDecoder& decoder_;
    const int outputFd_;
    const int errorFd_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<QueuedSegment> queue_;
    bool closed_ = false;
    std::string writeError_; // the worker's own until it ends
    std::thread thread_;
};

} // namespace corvane::tools::plugin

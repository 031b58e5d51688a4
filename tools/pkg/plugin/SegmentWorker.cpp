#include "pkg/plugin/SegmentWorker.hpp"

#include <stdexcept>
#include <utility>

#include "corvane/v1/decode.pb.h"
#include "pkg/plugin/FdText.hpp"
#include "pkg/plugin/PipeWriter.hpp"

namespace corvane::tools::plugin {

SegmentWorker::SegmentWorker(SegmentDecoder& decoder, int outputFd, int errorFd,
                             const common::ThreadStart& start)
    : decoder_(decoder), outputFd_(outputFd), errorFd_(errorFd) {
    if (const auto noThread =
            common::threadStartFailure([&] { thread_ = common::startThread(start, [this] { run(); }); })) {
        throw std::runtime_error("plugin: the thread that decodes segments could not start: " + *noThread);
    }
}

SegmentWorker::~SegmentWorker() {
    finish();
}

void SegmentWorker::enqueue(QueuedSegment segment) {
    std::optional<std::uint64_t> dropped;
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kQueueLength) {
            dropped = queue_.front().n;
            queue_.pop_front();
        }
        queue_.push_back(std::move(segment));
    }
    ready_.notify_one();
    if (dropped) {
        writeAll(errorFd_,
                 "plugin: dropped segment " + std::to_string(*dropped) + ": the engine is behind\n");
    }
}

std::string SegmentWorker::finish() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
    return writeError_.empty() ? std::string() : "plugin: write record: " + writeError_;
}

void SegmentWorker::run() {
    PipeWriter writer(outputFd_, kWriterBytes);
    const RecordSink sink = [&](const v1::DecodeRecord& record) {
        if (!writeError_.empty()) {
            return;
        }
        auto error = writer.write(record);
        if (error.empty()) {
            error = writer.flush();
        }
        writeError_ = std::move(error);
    };
    for (;;) {
        QueuedSegment next;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        decoder_.segment(std::move(next.samples), next.at ? &*next.at : nullptr, sink);
    }
}

} // namespace corvane::tools::plugin

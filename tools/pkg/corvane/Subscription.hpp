#pragma once

#include "pkg/corvane/Client.hpp"

#include <mutex>

namespace corvane::tools {

// One bulk stream: the daemon's descriptor and its frames (a queue of 16 that closes when the
// stream ends). The caller owns it and closes it.
class Subscription {
public:
    Subscription(v1::StreamDescriptor descriptor, std::unique_ptr<ServerStream<v1::Frame>> frames,
                 std::shared_ptr<Client> client);
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    const v1::StreamDescriptor Descriptor;

    StreamQueue<v1::Frame>& Frames() const { return frames_->queue(); }
    // The final result without waiting: none while the stream runs or after a clean end; once
    // read it is remembered for later calls.
    MaybeError Err();
    // Cancels the stream, then sends Bulk.Unsubscribe under a fresh 2-second context and returns
    // that call's result.
    Status Close();

private:
    std::unique_ptr<ServerStream<v1::Frame>> frames_;
    std::shared_ptr<Client> client_;
    std::mutex mu_;
    bool errRead_ = false;
    MaybeError err_;
};

} // namespace corvane::tools

#pragma once

#include "CorvaneClient/Link/WriteCoalescer.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace corvane::app::testing {

// The coalescer's WriteParams call in process: records every write per call, and can break a call
// at a chosen send (that send and every later one on the call fail, and the call ends UNAVAILABLE).
class FakeWriteStream {
public:
    WriteCoalescer::Stream stream();

    // Call number (from 0) -> the index of the first send that fails on it.
    void breakCall(int call, int atSend);

    // Waits in real time until this many writes arrived in all; false on time-out.
    bool awaitWrites(std::size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    std::vector<std::vector<corvane::v1::ParamWrite>> calls() const;
    std::vector<corvane::v1::ParamWrite> writes() const;

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::vector<corvane::v1::ParamWrite>> calls_;
    std::map<int, int> breaks_;
};

// The tick's wait under the test's hand: each release() lets one tick end.
class TickGate {
public:
    WriteCoalescer::Wait wait();
    void release();
    // Waits in real time until a writer sits in a tick.
    bool awaitWaiting(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

private:
    std::mutex mu_;
    std::condition_variable_any cv_;
    int permits_ = 0;
    int waiting_ = 0;
};

} // namespace corvane::app::testing

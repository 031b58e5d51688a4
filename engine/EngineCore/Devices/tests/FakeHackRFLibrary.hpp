/*
 * Lets tests drive HackRF code without a radio. A test first sets return codes, probes and
 * transfer lengths, the code under test then calls the overrides, and the test reads back the call
 * log and the counters. Device calls go through recordLocked, which logs the call and picks its
 * return code in one step. One mutex guards the shared state except for the atomic running total,
 * and the sample callback runs on the receive thread with that mutex released.
 */
#pragma once

// A scripted HackRFLibrary: records every call, answers scripted codes, and runs a receive thread
// that calls the callback until stopReceiving, which joins it as libhackrf does.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineCore/Devices/HackRFLibrary.hpp"
#include "EngineCore/EngineError.hpp"

namespace corvane::engine::testing {

class FakeHackRFLibrary final : public HackRFLibrary {
public:
    // Ends a run the test left going: destroying a std::thread that is still joinable would
    // terminate the process.
    ~FakeHackRFLibrary() override { endReceiving(); }

    // The next calls of `operation` ("setFrequency", "open" ...) answer these codes, then 0.
    void script(const std::string& operation, std::vector<int> codes) {
        std::lock_guard lock(mutex_);
        // Replaces codes still queued from an earlier script call instead of adding to them.
        scripted_[operation].assign(codes.begin(), codes.end());
    }
    void setErrorName(int code, std::string name) {
        std::lock_guard lock(mutex_);
        names_[code] = std::move(name);
    }
    // What enumerate answers, or the error it throws.
    void setProbes(std::vector<HackRFProbe> probes) {
        std::lock_guard lock(mutex_);
        probes_ = std::move(probes);
    }
    void setEnumerateFailure(std::optional<EngineError> failure) {
        std::lock_guard lock(mutex_);
        enumerateFailure_ = std::move(failure);
    }
    void setOpenGivesHandle(bool gives) {
        std::lock_guard lock(mutex_);
        openGivesHandle_ = gives;
    }
    // The valid lengths of the transfers each receive run hands over before idling; empty: full
    // transfers of 4096 bytes without end.
    void setTransfers(std::vector<int> validLengths) {
        std::lock_guard lock(mutex_);
        transfers_ = std::move(validLengths);
    }

    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    int openHandles() {
        std::lock_guard lock(mutex_);
        return openHandles_;
    }
    std::uint64_t transfersHandedOver() const { return handedOver_.load(); }
    // Waits until the current receive run has handed over at least `count` transfers.
    bool waitForTransfers(std::uint64_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return runHandedOver_ >= count; });
    }

    int initialize() override { return record("initialize", ""); }
    std::vector<HackRFProbe> enumerate(const std::set<std::string>& claimed,
                                       const HackRFProbeGate& shouldOpen) override {
        std::lock_guard lock(mutex_);
        // With two claimed serials and a gate set, the entry reads "enumerate 2 gated". The gate
        // is only tested for presence, not called.
        calls_.push_back("enumerate " + std::to_string(claimed.size()) + (shouldOpen ? " gated" : ""));
        if (enumerateFailure_) {
            throw *enumerateFailure_;
        }
        return probes_;
    }
    int open(const std::string& serial, hackrf_device** device) override {
        std::lock_guard lock(mutex_);
        int rc = recordLocked("open", serial);
        // With setOpenGivesHandle(false) an open can return 0 and still leave *device untouched,
        // and no handle is counted.
        if (rc == 0 && openGivesHandle_) {
            *device = handle();
            ++openHandles_;
        }
        return rc;
    }
    int close(hackrf_device*) override {
        std::lock_guard lock(mutex_);
        // Falls before the scripted code is picked, so a close that reports an error still counts.
        // A negative total means more closes than counted opens.
        --openHandles_;
        return recordLocked("close", "");
    }
    int setFrequency(hackrf_device*, std::uint64_t hz) override {
        return record("setFrequency", std::to_string(hz));
    }
    int setRate(hackrf_device*, double rate) override {
        // The cast drops the fraction, so 2400000.0 is logged as "setRate 2400000" and not with
        // the six decimals std::to_string gives a double.
        return record("setRate", std::to_string(static_cast<std::uint64_t>(rate)));
    }
    int setLNAGain(hackrf_device*, std::uint32_t dB) override {
        return record("setLNAGain", std::to_string(dB));
    }
    int setVGAGain(hackrf_device*, std::uint32_t dB) override {
        return record("setVGAGain", std::to_string(dB));
    }
    int setAmpEnable(hackrf_device*, std::uint8_t on) override {
        return record("setAmpEnable", std::to_string(on));
    }
    int startReceiving(hackrf_device* device, hackrf_sample_block_cb_fn callback, void* context) override {
        std::lock_guard lock(mutex_);
        // A nonzero scripted code starts no thread. An earlier run must be stopped before a new
        // one, because assigning over a joinable std::thread terminates the process.
        int rc = recordLocked("startReceiving", "");
        if (rc == 0) {
            stop_ = false;
            runHandedOver_ = 0;
            receiver_ =
                std::thread([this, device, callback, context] { receive(device, callback, context); });
        }
        return rc;
    }
    int stopReceiving(hackrf_device*) override {
        // Joins before logging, so once "stopReceiving" is in the log no callback is running. The
        // thread ends even when the scripted code reports a failure.
        endReceiving();
        return record("stopReceiving", "");
    }
    std::string errorName(int code) override {
        std::lock_guard lock(mutex_);
        auto found = names_.find(code);
        return found != names_.end() ? found->second : "";
    }

private:
    // The address of a member serves as a non-null handle. It is not a real device, so it may be
    // passed around but not dereferenced.
    hackrf_device* handle() { return reinterpret_cast<hackrf_device*>(&token_); }

    int record(const std::string& operation, const std::string& argument) {
        std::lock_guard lock(mutex_);
        return recordLocked(operation, argument);
    }
    // The caller must hold mutex_. It is not recursive, so methods that already locked it call
    // this one and not record.
    int recordLocked(const std::string& operation, const std::string& argument) {
        calls_.push_back(argument.empty() ? operation : operation + " " + argument);
        // Indexing creates an empty queue for an operation nobody scripted, which then answers 0.
        std::deque<int>& codes = scripted_[operation];
        if (codes.empty()) {
            return 0;
        }
        int rc = codes.front();
        codes.pop_front();
        return rc;
    }

    void receive(hackrf_device* device, hackrf_sample_block_cb_fn callback, void* context) {
        std::vector<std::uint8_t> buffer(4096);
        std::vector<int> lengths;
        {
            std::lock_guard lock(mutex_);
            // Copied once per run, so a later setTransfers affects the next run, not this one.
            lengths = transfers_;
        }
        for (std::size_t n = 0;; ++n) {
            bool bounded = !lengths.empty();
            {
                std::unique_lock lock(mutex_);
                if (bounded && n >= lengths.size()) {
                    // With lengths {4096, 100} the callback runs twice, then n is 2 and the thread
                    // sleeps here until endReceiving sets stop_.
                    changed_.wait(lock, [&] { return stop_; });
                }
                if (stop_) {
                    return;
                }
            }
            int length = bounded ? lengths[n] : static_cast<int>(buffer.size());
            hackrf_transfer transfer{device, buffer.data(), static_cast<int>(buffer.size()),
                                     length, context,       nullptr};
            // Called without the mutex, so the callback may use the fake, except for
            // stopReceiving, which would join this thread from itself. The return value is
            // ignored; only stop_ ends the run.
            callback(&transfer);
            handedOver_.fetch_add(1);
            {
                std::lock_guard lock(mutex_);
                // Counted after the callback returns, so a successful waitForTransfers(3) means
                // three callbacks have finished.
                ++runHandedOver_;
            }
            changed_.notify_all();
            if (!bounded) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    }

    void endReceiving() {
        std::thread receiver;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            // The thread is moved out under the lock but joined after it is released, since
            // receive needs the mutex to see stop_. A second call finds an empty thread and does
            // nothing.
            receiver = std::move(receiver_);
        }
        changed_.notify_all();
        if (receiver.joinable()) {
            receiver.join();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::deque<int>> scripted_;
    std::map<int, std::string> names_ = {{0, "HACKRF_SUCCESS"},
                                         {-5, "HACKRF_ERROR_NOT_FOUND"},
                                         {-1000, "Resource busy"},
                                         {-9999, "HACKRF_ERROR_OTHER"}};
    std::vector<HackRFProbe> probes_;
    std::optional<EngineError> enumerateFailure_;
    bool openGivesHandle_ = true;
    std::vector<int> transfers_;
    std::vector<std::string> calls_;
    int openHandles_ = 0;
    int token_ = 0;
    bool stop_ = false;
    // Starts again at 0 with each successful startReceiving, while handedOver_ adds up over all
    // runs.
    std::uint64_t runHandedOver_ = 0;
    std::atomic<std::uint64_t> handedOver_{0};
    std::thread receiver_;
};

} // namespace corvane::engine::testing

/*
 * Plays the part of a radio for tests: control calls are logged under one mutex and may throw a
 * scripted error, while a background thread hands out the same prepared block again and again. The
 * test raises a count of pending blocks or switches on flat-out delivery; the thread wakes,
 * delivers, then lowers the count and signals when it reaches zero. Starting a stream creates that
 * thread and stopping joins it. The block bytes are written only during construction, so the
 * thread reads them without the lock.
 */
#pragma once

#include "EngineCore/Devices/RadioDevice.hpp"
#include "EngineCore/EngineError.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::engine::testing {

// A radio driven by a test: records every call ("open", "setSampleRate 2400000", "tune 100000000",
// "startStreaming", "stopStreaming", "close", "setGain LNA"), fails any of them when told to, and
// delivers cs8 blocks from its own thread: a given number on request, or flat out.
class ScriptedRadio final : public RadioDevice {
public:
    explicit ScriptedRadio(std::int64_t blockSamples = 16384) : blockSamples_(blockSamples) {
        descriptor_.driver = "scripted";
        descriptor_.sampleRates = {240000, 1024000, 2400000};
        bytes_.resize(static_cast<std::size_t>(2 * blockSamples));
        for (std::size_t i = 0; i < bytes_.size(); ++i)
            bytes_[i] = static_cast<std::int8_t>((i * 37) % 61 - 30);
    }
    // Joins the delivery thread before the members it uses are destroyed.
    ~ScriptedRadio() override { stopStreaming(); }

    // The next call of that name (the first word of its record) throws `error`; `times` calls in a row.
    void failOn(const std::string& call, EngineError error, int times = 1) {
        std::lock_guard lock(mutex_);
        failures_.insert_or_assign(call, Failure{std::move(error), times});
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // Blocks for the delivery thread to send (while streaming).
    void deliverBlocks(std::int64_t count) {
        {
            std::lock_guard lock(mutex_);
            pending_ += count;
        }
        wake_.notify_all();
    }
    void setFlatOut(bool on) {
        flatOut_.store(on);
        wake_.notify_all();
    }
    // Waits until every requested block was handed over; false on time-out.
    bool waitDelivered(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        // Returns true at once when nothing is pending. Blocks sent flat out lower the count too.
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, timeout, [&] { return pending_ == 0; });
    }
    std::uint64_t blocksDelivered() const { return delivered_.load(); }
    bool streaming() const {
        std::lock_guard lock(mutex_);
        return streaming_;
    }

    DeviceDescriptor descriptor() const override { return descriptor_; }
    std::vector<GainState> gains() const override { return {}; }
    void open() override { record("open"); }
    // stopStreaming() must come before the lock, because it takes the same non-recursive mutex.
    // Neither call goes through record(), so no scripted failure is thrown from these noexcept
    // methods.
    void close() noexcept override {
        stopStreaming();
        std::lock_guard lock(mutex_);
        calls_.push_back("close");
    }
    void tune(std::uint64_t centerHz) override { record("tune", std::to_string(centerHz)); }
    void setSampleRate(std::uint64_t rate) override { record("setSampleRate", std::to_string(rate)); }
    void setGain(const std::string& element, const GainValue&) override { record("setGain", element); }
    void startStreaming(const CaptureID& captureID, SampleDelivery delivery) override {
        // A scripted failure throws here, before any state changes, so no thread is left behind.
        record("startStreaming");
        std::lock_guard lock(mutex_);
        streaming_ = true;
        stopRequested_ = false;
        // No stream may be running at this point: assigning over a joinable std::thread terminates
        // the program. The new thread's first step is to take the mutex, so it waits until this
        // method has finished.
        thread_ =
            std::thread([this, captureID, delivery = std::move(delivery)] { run(captureID, delivery); });
    }
    void stopStreaming() noexcept override {
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            // A second stop, or one without a stream, returns here and leaves no entry in the log.
            if (!streaming_)
                return;
            calls_.push_back("stopStreaming");
            streaming_ = false;
            stopRequested_ = true;
            thread.swap(thread_);
        }
        wake_.notify_all();
        // Joined without the lock, since run() needs the mutex to see the stop. It must not be
        // called from the delivery or afterDelivery callbacks, as a thread cannot join itself.
        thread.join();
    }

    DeviceDescriptor descriptor_;
    // Called on the delivery thread after each block (set before streaming starts).
    std::function<void()> afterDelivery;

private:
    struct Failure {
        EngineError error;
        int times;
    };

    void record(const std::string& name, const std::string& argument = {}) {
        std::lock_guard lock(mutex_);
        // Logged before the failure check, so a call that throws still appears in calls().
        calls_.push_back(argument.empty() ? name : name + " " + argument);
        if (auto it = failures_.find(name); it != failures_.end()) {
            // Copied because erase() destroys the stored error. With times = 2, the first call
            // leaves 1, the second removes the entry and the third succeeds.
            EngineError error = it->second.error;
            if (--it->second.times == 0)
                failures_.erase(it);
            throw error;
        }
    }

    void run(const CaptureID& captureID, const SampleDelivery& delivery) {
        std::uint64_t index = 0; // the radio's own index restarts with every stream
        const SampleBuffer buffer{bytes_.data(), static_cast<std::ptrdiff_t>(blockSamples_),
                                  SampleFormat::cs8};
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopRequested_ || pending_ > 0 || flatOut_.load(); });
                if (stopRequested_)
                    return;
            }
            // Called without the mutex, so the callbacks may use calls() or deliverBlocks().
            // During afterDelivery, blocksDelivered() does not yet include this block.
            delivery(buffer, SampleTime{captureID, index});
            if (afterDelivery)
                afterDelivery();
            index += static_cast<std::uint64_t>(blockSamples_);
            // Raised before pending_ falls, so once waitDelivered() returns true the counter
            // covers the requested blocks.
            delivered_.fetch_add(1);
            std::lock_guard lock(mutex_);
            if (pending_ > 0 && --pending_ == 0)
                idle_.notify_all();
        }
    }

    const std::int64_t blockSamples_;
    std::vector<std::int8_t> bytes_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<std::string> calls_;
    std::map<std::string, Failure> failures_;
    // Survives a stop: blocks still pending are sent by the next stream.
    std::int64_t pending_ = 0;
    std::atomic<bool> flatOut_{false};
    std::atomic<std::uint64_t> delivered_{0};
    bool streaming_ = false;
    bool stopRequested_ = false;
    std::thread thread_;
};

} // namespace corvane::engine::testing

#include "ProbeRadio.hpp"

#include <algorithm>
#include <chrono>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::engine::probe {

ProbeRadio::ProbeRadio(std::unique_ptr<ProbeInput> input, SampleFormat format, std::int64_t blockSamples)
    : format_(format), blockSamples_(blockSamples), input_(std::move(input)) {}

ProbeRadio::~ProbeRadio() {
    stopStreaming();
}

DeviceDescriptor ProbeRadio::descriptor() const {
    DeviceDescriptor d;
    d.id = id_;
    d.driver = "probe";
    d.model = "pipeline-probe fake radio";
    {
        std::lock_guard lock(mutex_);
        d.state = lost_ ? DeviceState::disconnected : DeviceState::available;
    }
    d.tuningRanges = {FrequencyRange{0, std::numeric_limits<std::uint64_t>::max()}};
    d.nativeFormat = format_;
    return d;
}

void ProbeRadio::open() {
    std::lock_guard lock(mutex_);
    if (lost_)
        throw EngineError::deviceDetached(id_.string());
}

void ProbeRadio::setSampleRate(std::uint64_t samplesPerSecond) {
    if (samplesPerSecond == 0)
        throw EngineError::rateUnsupported(samplesPerSecond, id_.string());
}

void ProbeRadio::setGain(const std::string& element, const GainValue&) {
    throw EngineError::gainElementUnknown(element, id_.string());
}

void ProbeRadio::startStreaming(const CaptureID& captureID, SampleDelivery delivery) {
    std::lock_guard lock(mutex_);
    if (lost_)
        throw EngineError::deviceDetached(id_.string());
    if (streaming_)
        throw EngineError::deviceBusy(id_.string());
    streaming_ = true;
    cancelled_ = false;
    running_ = true;
    thread_ = std::thread([this, captureID, delivery = std::move(delivery)] {
        setCurrentThreadName("radio.probe");
        run(captureID, delivery);
        std::lock_guard done(mutex_);
        running_ = false;
        changed_.notify_all();
    });
}

void ProbeRadio::stopStreaming() noexcept {
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        if (!streaming_)
            return;
        cancelled_ = true;
        changed_.notify_all();
        finished = std::move(thread_);
    }
    if (finished.joinable())
        finished.join();
    std::lock_guard lock(mutex_);
    streaming_ = false;
}

std::int64_t ProbeRadio::readInput(std::int64_t maxSamples) {
    const void* skipped = nullptr;
    const std::int64_t n = input_->next(skipped, maxSamples);
    std::lock_guard lock(mutex_);
    position_ += static_cast<std::uint64_t>(n);
    if (n == 0)
        ended_ = true;
    changed_.notify_all();
    return n;
}

void ProbeRadio::run(const CaptureID& captureID, const SampleDelivery& delivery) {
    std::uint64_t radioIndex = 0; // counted from this stream's start, as a real radio does
    for (;;) {
        std::int64_t wanted;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return cancelled_ || lost_ || ended_ || position_ < hold_; });
            if (cancelled_ || lost_ || ended_)
                return;
            wanted = static_cast<std::int64_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(blockSamples_), hold_ - position_));
        }
        // The position counts a block once it is delivered, so that a hold it reaches means the
        // capture has it.
        std::int64_t n;
        const void* block = nullptr;
        try {
            n = input_->next(block, wanted);
        } catch (const std::exception&) {
            n = 0; // a broken input ends the stream as its end does
        }
        if (n == 0) {
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
            return;
        }
        delivery(SampleBuffer{const_cast<void*>(block), n, format_}, SampleTime{captureID, radioIndex});
        radioIndex += static_cast<std::uint64_t>(n);
        std::lock_guard lock(mutex_);
        position_ += static_cast<std::uint64_t>(n);
        // Only a waiter for the hold cares about the position: wake it there, not on every block.
        if (position_ >= hold_)
            changed_.notify_all();
    }
}

void ProbeRadio::holdAt(std::uint64_t position) {
    std::lock_guard lock(mutex_);
    hold_ = position;
    changed_.notify_all();
}

std::uint64_t ProbeRadio::waitForHold() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return position_ >= hold_ || ended_ || !running_; });
    return position_;
}

std::uint64_t ProbeRadio::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

bool ProbeRadio::inputEnded() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void ProbeRadio::lose() {
    std::lock_guard lock(mutex_);
    lost_ = true;
    changed_.notify_all();
}

void ProbeRadio::restore() {
    std::lock_guard lock(mutex_);
    lost_ = false;
}

void ProbeRadio::skipTo(std::uint64_t target) {
    {
        std::lock_guard lock(mutex_);
        if (running_)
            throw std::logic_error("the fake radio cannot skip input while it streams");
    }
    while (!inputEnded() && position() < target)
        readInput(std::min<std::int64_t>(blockSamples_, static_cast<std::int64_t>(target - position())));
}

} // namespace corvane::engine::probe

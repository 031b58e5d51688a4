#pragma once

// What the allocator, lease, sweep and monitor tests share: a radio with gain elements and a tuner
// that follows retunes, a session with an allocator over it, and a lease over a ladder the test
// feeds by hand.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CorvaneServer/Jobs/SessionCaptureAllocator.hpp"
#include "CorvaneServer/Session/tests/ModelTestSupport.hpp"
#include "EngineCore/CaptureLease.hpp"
#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/Devices/VirtualDevice.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/SpectrumLadder.hpp"

namespace corvane::server::testing {

// A radio of a given shape over a looping IQ file: it tunes anywhere within its ranges (remembering
// where), keeps a value per gain element and answers settled gains from a table. With stream false it
// never delivers a sample, so the capture's counters stay at 0.
class TunedRadio final : public FileRadioStandIn {
public:
    struct Shape {
        std::string driver = "fake";
        std::string model = "Tuned";
        std::vector<engine::FrequencyRange> tuningRanges{{24'000'000, 1'766'000'000}};
        std::vector<std::uint64_t> sampleRates{250'000, 1'024'000, 2'400'000};
        std::vector<engine::GainElement> gainElements;
        std::vector<engine::GainState> initialGains;
        std::map<std::string, double> settled; // element -> what the tuner settled on in auto
        bool stream = true;
    };

    TunedRadio(const std::string& path, std::string serial, Shape shape)
        : FileRadioStandIn(path, std::move(serial)), shape_(std::move(shape)), gains_(shape_.initialGains) {}

    engine::DeviceDescriptor descriptor() const override {
        engine::DeviceDescriptor d = FileRadioStandIn::descriptor();
        d.driver = shape_.driver;
        d.model = shape_.model;
        d.tuningRanges = shape_.tuningRanges;
        d.sampleRates = shape_.sampleRates;
        d.gainElements = shape_.gainElements;
        return d;
    }
    std::vector<engine::GainState> gains() const override {
        std::lock_guard lock(mutex_);
        return gains_;
    }
    std::optional<double> settledGainDB(const std::string& element) override {
        const auto found = shape_.settled.find(element);
        return found == shape_.settled.end() ? std::nullopt : std::optional<double>(found->second);
    }
    void tune(std::uint64_t centerHz) override {
        std::lock_guard lock(mutex_);
        if (failTune_)
            throw *failTune_;
        centre_ = centerHz;
    }
    void setSampleRate(std::uint64_t) override {}
    void setGain(const std::string& element, const engine::GainValue& value) override {
        std::lock_guard lock(mutex_);
        for (auto& state : gains_) {
            if (state.element == element) {
                state.value = value;
                return;
            }
        }
        throw engine::EngineError::gainElementUnknown(element, "radio");
    }
    void startStreaming(const engine::CaptureID& captureID, engine::SampleDelivery delivery) override {
        if (shape_.stream)
            FileRadioStandIn::startStreaming(captureID, std::move(delivery));
    }

    std::uint64_t inFlightSamples() const override { return inFlight_.load(); }
    void holdInFlight(std::uint64_t samples) { inFlight_ = samples; }

    void failTunesWith(std::optional<engine::EngineError> error) {
        std::lock_guard lock(mutex_);
        failTune_ = std::move(error);
    }
    std::uint64_t centre() const {
        std::lock_guard lock(mutex_);
        return centre_;
    }

private:
    const Shape shape_;
    mutable std::mutex mutex_;
    std::vector<engine::GainState> gains_;
    std::optional<engine::EngineError> failTune_;
    std::uint64_t centre_ = 0;
    std::atomic<std::uint64_t> inFlight_{0};
};

inline TunedRadio::Shape withRates(std::vector<std::uint64_t> rates) {
    TunedRadio::Shape shape;
    shape.sampleRates = std::move(rates);
    return shape;
}
// A radio that never delivers a sample.
inline TunedRadio::Shape quiet() {
    TunedRadio::Shape shape;
    shape.stream = false;
    return shape;
}
// A radio that tunes one centre only, as a file radio does.
inline TunedRadio::Shape onlyAt(std::uint64_t centreHz) {
    TunedRadio::Shape shape;
    shape.tuningRanges = {{centreHz, centreHz}};
    return shape;
}

// A session with the allocator on it.
struct AllocatorFixture : SessionFixture {
    AllocatorFixture() : allocator(SessionCaptureAllocator::create(store)) {}

    std::pair<engine::DeviceDescriptor, std::shared_ptr<TunedRadio>>
    attachTuned(const std::string& name, TunedRadio::Shape shape = {}) {
        const auto path = writeIQFile(dir / name, rate, center);
        auto radio = std::make_shared<TunedRadio>(path, "tuned-" + name, std::move(shape));
        const auto attachment = registry->attachVirtualDevice(radio);
        store->startDeviceMirror();
        return {attachment.descriptor, radio};
    }
    engine::CaptureID openCapture(const engine::DeviceDescriptor& radio, std::uint64_t centerHz,
                                  std::uint64_t sampleRate,
                                  const ClientContext& by = client("app", "Corvane")) {
        return store->createCapture(radio.id, centerHz, sampleRate, by).id;
    }
    corvane::v1::Capture captureNow(const engine::CaptureID& id) { return *store->captureProto(id); }
    std::size_t captureCount() {
        return static_cast<std::size_t>(store->snapshot(EventScopeFilter::daemon()).captures_size());
    }

    std::shared_ptr<SessionCaptureAllocator> allocator;
};

template <class Lease> std::shared_ptr<Lease> leaseOf(const engine::AllocationResult& result) {
    const auto* held = std::get_if<std::shared_ptr<Lease>>(&result);
    return held ? *held : nullptr;
}

inline std::optional<engine::Declined> declinedOf(const engine::AllocationResult& result) {
    const auto* declined = std::get_if<engine::Declined>(&result);
    return declined ? std::optional<engine::Declined>(*declined) : std::nullopt;
}

// ---- A lease over a ladder the test feeds ----

// Grants what it is asked for, or the rate and width set; the test writes rows into its sink.
class HandLadder final : public engine::SpectrumLadder {
public:
    engine::SpectrumSubscription subscribe(std::int64_t bins, double rowsPerSecond,
                                           engine::SpectrumAccumulation accumulation, engine::DeliveryPolicy,
                                           std::shared_ptr<engine::SpectrumSink> sink) override {
        std::lock_guard lock(mutex_);
        sink_ = std::move(sink);
        asked = rowsPerSecond;
        return engine::SpectrumSubscription{engine::StreamID(), grantBins.value_or(bins),
                                            grantRate.value_or(rowsPerSecond), accumulation, 1};
    }
    void cancel(const engine::SpectrumSubscription&) override {
        std::lock_guard lock(mutex_);
        sink_ = nullptr;
        ++cancels;
    }
    // Waits until a run has subscribed, so that rows written from another thread are not lost.
    bool waitSubscribed(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                if (sink_)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void write(std::span<const float> row, std::uint64_t index, std::uint64_t centerHz, std::uint64_t spanHz,
               std::int64_t looks = 4) {
        std::shared_ptr<engine::SpectrumSink> sink;
        {
            std::lock_guard lock(mutex_);
            sink = sink_;
        }
        if (sink)
            sink->write(row, engine::SampleTime{capture, index}, centerHz, spanHz, looks);
    }

    engine::CaptureID capture;
    std::optional<std::int64_t> grantBins;
    std::optional<double> grantRate;
    std::atomic<double> asked{0};
    std::atomic<int> cancels{0};

private:
    std::mutex mutex_;
    std::shared_ptr<engine::SpectrumSink> sink_;
};

// A capture lease whose retunes run a hook (which usually writes rows for the new centre); its
// sample index is what the test sets.
class HandLease final : public engine::CaptureLease {
public:
    explicit HandLease(std::uint64_t sampleRateHz, engine::CaptureID id = engine::CaptureID())
        : id_(id), rate_(sampleRateHz), ladder_(std::make_shared<HandLadder>()) {
        ladder_->capture = id;
    }

    engine::CaptureID captureID() const override { return id_; }
    std::uint64_t sampleRateHz() const override { return rate_; }
    std::uint64_t centerHz() override { return centre_; }
    std::uint64_t settleSamples() override { return settle; }
    std::uint64_t sampleIndex() override { return index; }
    std::shared_ptr<engine::SpectrumLadder> spectrum() const override { return ladder_; }
    std::vector<engine::GainState> pinnedGains() override { return pinned; }
    std::optional<engine::EngineError> pinFailure() override { return failure; }
    void retune(std::uint64_t centerHz) override {
        ++retunes;
        if (onRetune)
            onRetune(centerHz, retunes);
        centre_ = centerHz;
    }
    void release() override { ++releases; }

    HandLadder& ladder() { return *ladder_; }

    std::uint64_t settle = 0;
    std::atomic<std::uint64_t> index{0};
    std::vector<engine::GainState> pinned;
    std::optional<engine::EngineError> failure;
    // (new centre, how many retunes so far, this one included); may throw to fail the retune.
    std::function<void(std::uint64_t, int)> onRetune;
    std::atomic<int> retunes{0};
    std::atomic<int> releases{0};

private:
    const engine::CaptureID id_;
    const std::uint64_t rate_;
    std::atomic<std::uint64_t> centre_{0};
    std::shared_ptr<HandLadder> ladder_;
};

// A row of `bins` values at `floorDB` with a little deterministic ripple, and carriers at absolute
// frequencies (Hz, dB above the floor), as a ladder centred at centerHz over spanHz would compute it.
inline std::vector<float> bandRow(std::int64_t bins, std::uint64_t centerHz, std::uint64_t spanHz,
                                  const std::vector<std::pair<std::uint64_t, float>>& carriers,
                                  float floorDB = -60.0f) {
    std::vector<float> row(static_cast<std::size_t>(bins));
    std::uint32_t state = 12345;
    for (auto& value : row) {
        state = state * 1664525u + 1013904223u;
        value = floorDB + static_cast<float>((state >> 8) % 1000) / 1000.0f - 0.5f;
    }
    const double low = static_cast<double>(centerHz) - static_cast<double>(spanHz) / 2.0;
    const double width = static_cast<double>(spanHz) / static_cast<double>(bins);
    for (const auto& [hz, above] : carriers) {
        const auto bin = static_cast<std::int64_t>(std::floor((static_cast<double>(hz) - low) / width));
        for (std::int64_t k = bin - 1; k <= bin + 1; ++k) {
            if (k >= 0 && k < bins)
                row[static_cast<std::size_t>(k)] = floorDB + above;
        }
    }
    return row;
}

} // namespace corvane::server::testing

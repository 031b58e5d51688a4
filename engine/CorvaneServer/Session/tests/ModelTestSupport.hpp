#pragma once

// Helpers of the capture, channel and sink tests, beside SessionTestSupport.hpp: a radio of another
// shape than the file radio, and readers of the model's changes.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Session/SessionEventLog.hpp"
#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/Devices/VirtualDevice.hpp"
#include "EngineCore/EngineError.hpp"
#include "SessionTestSupport.hpp"
#include "corvane/v1/control.pb.h"

namespace corvane::server::testing {

// A file radio dressed as another kind of radio: its descriptor is reshaped, rate and centre are
// accepted without being applied, and open() can fail or wait until the test lets it through.
class ShapedRadio final : public FileRadioStandIn {
public:
    using Shape = std::function<void(engine::DeviceDescriptor&)>;

    ShapedRadio(const std::string& path, std::string serial, Shape shape)
        : FileRadioStandIn(path, std::move(serial)), shape_(std::move(shape)) {}

    void failOpenWith(engine::EngineError error) {
        std::lock_guard lock(mutex_);
        openError_ = std::move(error);
    }
    // The next open() waits for release().
    void holdOpen() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    bool waitUntilOpening(std::chrono::seconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return opening_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }

    engine::DeviceDescriptor descriptor() const override {
        engine::DeviceDescriptor d = FileRadioStandIn::descriptor();
        if (shape_)
            shape_(d);
        return d;
    }
    void open() override {
        {
            std::unique_lock lock(mutex_);
            opening_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !hold_; });
            if (openError_)
                throw *openError_;
        }
        FileRadioStandIn::open();
    }
    void tune(std::uint64_t) override {}
    void setSampleRate(std::uint64_t) override {}

private:
    const Shape shape_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<engine::EngineError> openError_;
    bool hold_ = false;
    bool opening_ = false;
};

// A radio that is not a file radio: "fake" driver, tuning 24 MHz … 1.7 GHz, the given rates.
inline ShapedRadio::Shape tunerShape(std::vector<std::uint64_t> rates) {
    return [rates](engine::DeviceDescriptor& d) {
        d.driver = "fake";
        d.tuningRanges = {engine::FrequencyRange{24'000'000, 1'700'000'000}};
        d.sampleRates = rates;
    };
}

// A session whose radios may also be shaped ones.
struct CaptureFixture : SessionFixture {
    std::pair<engine::DeviceDescriptor, std::shared_ptr<ShapedRadio>> attachShaped(const std::string& name,
                                                                                   ShapedRadio::Shape shape) {
        const auto path = writeIQFile(dir / name, rate, center);
        auto radio = std::make_shared<ShapedRadio>(path, "shaped-" + name, std::move(shape));
        const auto attachment = registry->attachVirtualDevice(radio);
        store->startDeviceMirror();
        return {attachment.descriptor, radio};
    }
};

// The model's changes until the stream is quiet: every event but the anchors, which the capture's
// follower emits whenever its radio starts delivering.
inline std::vector<EventPtr> drainChanges(const EventSubscription& events) {
    std::vector<EventPtr> changes;
    for (auto& event : drain(events))
        if (event->body_case() != corvane::v1::Event::kAnchor)
            changes.push_back(std::move(event));
    return changes;
}

inline bool sameClient(const corvane::v1::ClientInfo& info, const ClientContext& context) {
    return info.client_id() == context.id && info.kind() == context.kind && info.label() == context.label;
}

// An AttachSink request for system audio, at the given volume or none.
inline corvane::v1::Sink systemAudio(std::optional<double> volume = std::nullopt) {
    corvane::v1::Sink sink;
    auto* audio = sink.mutable_system_audio();
    if (volume)
        audio->set_volume(*volume);
    return sink;
}

} // namespace corvane::server::testing

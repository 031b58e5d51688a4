#pragma once

// Small fixtures shared by the session store's tests: a temporary directory, IQ files played as
// radios, WAV parts, client contexts, a store over a registry without hardware, and readers of the
// event stream. Header-only: the test folder's sources are not globbed into a library.

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "CorvaneServer/TimerService.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"
#include "EngineCore/Devices/FilePlaybackDevice.hpp"
#include "EngineCore/Devices/VirtualDevice.hpp"
#include "EngineCore/Devices/tests/IQTestSupport.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/Sinks/SinkFactory.hpp"

namespace corvane::server::testing {

// A fresh directory under /tmp removed at the end, and the EngineError a body throws: the IQ file
// tests' own.
using engine::testing::errorOf;
using engine::testing::TempDir;

// "<stem>.cf32" with its sidecar "<stem>.json": a quiet tone of `samples` complex samples. Returns
// the samples path.
inline std::string writeIQFile(const std::string& stem, std::uint64_t sampleRate, std::uint64_t centerHz,
                               std::size_t samples = 16384) {
    std::vector<float> floats(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        const double phase = 2.0 * M_PI * 0.01 * static_cast<double>(i);
        floats[2 * i] = static_cast<float>(0.1 * std::cos(phase));
        floats[2 * i + 1] = static_cast<float>(0.1 * std::sin(phase));
    }
    const std::string samplesPath = stem + ".cf32";
    std::ofstream out(samplesPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(floats.data()), static_cast<std::streamsize>(floats.size() * 4));
    std::ofstream sidecar(stem + ".json", std::ios::trunc);
    sidecar << "{\"format\": \"cf32\", \"sample_rate\": " << sampleRate << ", \"center_hz\": " << centerHz
            << "}";
    if (!out || !sidecar)
        throw std::runtime_error("cannot write " + stem);
    return samplesPath;
}

// A mono 16-bit PCM WAV part of `frames` frames of a sine, as a recording writes it.
inline void writeWAV(const std::string& path, std::uint32_t rate, std::uint32_t frames) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(0.1 * i))));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A client as the terminal tool names itself; `kind` "job" for a job's client.
inline ClientContext client(const std::string& kind = "cli", const std::string& label = "corv") {
    return ClientContext{engine::ClientID().string(), kind, label};
}

// A channel of a capture at 240 kHz.
inline engine::ChannelConfig nfmChannel(std::int64_t offsetHz = 10'000, bool persistent = false) {
    engine::ChannelConfig config;
    config.offsetHz = offsetHz;
    config.bandwidthHz = 12'500;
    config.persistent = persistent;
    return config;
}

// An AttachSink request for the system audio output at `volume`.
inline corvane::v1::Sink systemAudioRequest(std::optional<double> volume = std::nullopt) {
    corvane::v1::Sink request;
    auto* audio = request.mutable_system_audio();
    if (volume)
        audio->set_volume(*volume);
    return request;
}

// An audio sink that counts what it is given and remembers being closed.
class CountingSink final : public engine::AudioSink {
public:
    explicit CountingSink(const engine::SinkID& id = engine::SinkID()) : id_(id) {}
    engine::SinkID id() const override { return id_; }
    engine::AudioTap tap() const override { return engine::AudioTap::audio; }
    void write(engine::SampleBuffer, const engine::SampleTime&) noexcept override { writes_.fetch_add(1); }
    void flush() override {}
    void close() override { closed_.store(true); }

    std::uint64_t writes() const { return writes_.load(); }
    bool closed() const { return closed_.load(); }

private:
    const engine::SinkID id_;
    std::atomic<std::uint64_t> writes_{0};
    std::atomic<bool> closed_{false};
};

// A file radio under the test's serial with every call passed through, for the stand-ins that
// change one or two of them.
class FileRadioStandIn : public engine::VirtualDevice {
public:
    FileRadioStandIn(const std::string& path, std::string serial)
        : inner_(std::make_shared<engine::FilePlaybackDevice>(path, true)), serial_(std::move(serial)) {}

    engine::DeviceDescriptor descriptor() const override {
        auto d = inner_->descriptor();
        d.serial = serial_;
        return d;
    }
    std::vector<engine::GainState> gains() const override { return inner_->gains(); }
    void open() override { inner_->open(); }
    void close() noexcept override { inner_->close(); }
    void tune(std::uint64_t centerHz) override { inner_->tune(centerHz); }
    void setSampleRate(std::uint64_t rate) override { inner_->setSampleRate(rate); }
    void setGain(const std::string& element, const engine::GainValue& value) override {
        inner_->setGain(element, value);
    }
    void startStreaming(const engine::CaptureID& captureID, engine::SampleDelivery delivery) override {
        inner_->startStreaming(captureID, std::move(delivery));
    }
    void stopStreaming() noexcept override { inner_->stopStreaming(); }
    void assignID(const engine::DeviceID& id) override { inner_->assignID(id); }
    void setState(engine::DeviceState state) override { inner_->setState(state); }
    void setOnStateChange(engine::DeviceStateCallback callback) override {
        inner_->setOnStateChange(std::move(callback));
    }

private:
    const std::shared_ptr<engine::FilePlaybackDevice> inner_;
    const std::string serial_;
};

// A file radio with hooks for the tests: gains() (which every capture snapshot reads) runs
// `onGains` once armed, and open() can be made to fail. Everything else is the file radio's.
class GatedFileRadio final : public FileRadioStandIn {
public:
    using FileRadioStandIn::FileRadioStandIn;

    // Runs `gate` on the thread of the next gains() call, once.
    void armGainsGate(std::function<void()> gate) {
        std::lock_guard lock(mutex_);
        gate_ = std::move(gate);
    }
    void failOpenWith(std::optional<engine::EngineError> error) {
        std::lock_guard lock(mutex_);
        openError_ = std::move(error);
    }

    std::vector<engine::GainState> gains() const override {
        std::function<void()> gate;
        {
            std::lock_guard lock(mutex_);
            gate.swap(gate_);
        }
        if (gate)
            gate();
        return FileRadioStandIn::gains();
    }
    void open() override {
        {
            std::lock_guard lock(mutex_);
            if (openError_)
                throw *openError_;
        }
        FileRadioStandIn::open();
    }

private:
    mutable std::mutex mutex_;
    mutable std::function<void()> gate_;
    std::optional<engine::EngineError> openError_;
};

// A store over a registry without hardware, its timer service and a temporary directory. Audio is
// silenced and FFT plans are estimated. At the end the session shuts down, then the timers stop, then the
// registry.
struct SessionFixture {
    static constexpr std::uint64_t rate = 240'000;
    static constexpr std::uint64_t center = 100'000'000;

    explicit SessionFixture(std::chrono::nanoseconds grace = std::chrono::seconds(5))
        : timers(std::make_shared<TimerService>()),
          registry(engine::DefaultDeviceRegistry::create(std::nullopt, 10, false)),
          store(SessionStore::create(registry,
                                     DaemonInfo{"0.2.0", 4242, 1'700'000'000'000'000'000, "/tmp/s", 1 << 20},
                                     static_cast<std::uint64_t>(grace.count()), nullptr, timers)) {
        engine::SinkFactory::setSilenced(true);
        // Measured FFT plans take seconds under the sanitizers; tests do not need the fastest plan.
        engine::FFTPlanCache::setRigor(engine::FFTPlanCache::Rigor::estimate);
    }
    ~SessionFixture() {
        store->shutdown();
        timers->stop();
        registry->stop();
    }
    SessionFixture(const SessionFixture&) = delete;
    SessionFixture& operator=(const SessionFixture&) = delete;

    // A looping file radio, listed by the registry and read into the store.
    engine::DeviceDescriptor attachFileRadio(const std::string& name, std::uint64_t centerHz = center) {
        const auto path = writeIQFile(dir / name, rate, centerHz);
        const auto descriptor = registry->attachFileDevice(path, true);
        store->startDeviceMirror();
        return descriptor;
    }
    // The same behind GatedFileRadio; the registry lists it under a key of its own.
    std::pair<engine::DeviceDescriptor, std::shared_ptr<GatedFileRadio>>
    attachGatedRadio(const std::string& name) {
        const auto path = writeIQFile(dir / name, rate, center);
        auto radio = std::make_shared<GatedFileRadio>(path, "gated-" + name);
        const auto attachment = registry->attachVirtualDevice(radio);
        store->startDeviceMirror();
        return {attachment.descriptor, radio};
    }

    TempDir dir;
    std::shared_ptr<TimerService> timers;
    std::shared_ptr<engine::DefaultDeviceRegistry> registry;
    std::shared_ptr<SessionStore> store;
};

// A point a step of the store waits at: arrive() holds its thread until open(); every later arrival
// passes.
class StepGate {
public:
    void arrive() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void awaitArrival() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrived_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

// Opens the gate however the test leaves; declared after the task that waits at it, so a test that
// fails early does not wait for that task for ever.
struct StepGateOpener {
    StepGate& gate;
    ~StepGateOpener() { gate.open(); }
};

// ---- Reading events ----

// Events until none arrives for `quiet`.
inline std::vector<EventPtr> drain(const EventSubscription& events,
                                   std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) {
    std::vector<EventPtr> out;
    while (auto event = events.pop(quiet))
        out.push_back(std::move(event));
    return out;
}

// Events up to and including the first that `match` accepts; stops early at the end of the stream
// or after `timeout`.
inline std::vector<EventPtr> popUntil(const EventSubscription& events,
                                      const std::function<bool(const corvane::v1::Event&)>& match,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::vector<EventPtr> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && !events.ended()) {
        auto event = events.pop(std::chrono::milliseconds(50));
        if (!event)
            continue;
        out.push_back(event);
        if (match(*event))
            break;
    }
    return out;
}

// A short name of an event's body and state: "device:AVAILABLE", "capture:CAPTURE_ACTIVE",
// "channel:0", "sink:SINK_ACTIVE", "anchor", "playback:0" ... (0 marks a removal).
inline std::string describe(const corvane::v1::Event& event) {
    using corvane::v1::Event;
    auto state = [](int value, const std::string& name) { return value == 0 ? std::string("0") : name; };
    switch (event.body_case()) {
    case Event::kDevice:
        return "device:" + corvane::v1::DeviceState_Name(event.device().state());
    case Event::kCapture:
        return "capture:" +
               state(event.capture().state(), corvane::v1::CaptureState_Name(event.capture().state()));
    case Event::kChannel:
        return "channel:" +
               state(event.channel().state(), corvane::v1::ChannelState_Name(event.channel().state()));
    case Event::kSink:
        return "sink:" + state(event.sink().state(), corvane::v1::SinkState_Name(event.sink().state()));
    case Event::kPlayback:
        return "playback:" +
               state(event.playback().state(), corvane::v1::PlaybackState_Name(event.playback().state()));
    case Event::kAnchor:
        return "anchor";
    case Event::kWriteRejected:
        return "write_rejected";
    case Event::kJob:
        return "job";
    case Event::kAi:
        return "ai";
    case Event::kUsage:
        return "usage";
    case Event::kConversation:
        return "conversation";
    case Event::BODY_NOT_SET:
        break;
    }
    return "none";
}

// describe() of each event, anchors left out (they come whenever the radio delivers).
inline std::vector<std::string> describeAll(const std::vector<EventPtr>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) {
        if (event->body_case() != corvane::v1::Event::kAnchor)
            out.push_back(describe(*event));
    }
    return out;
}

// An event that carries only a device body: the simplest thing to emit by hand.
inline corvane::v1::Event deviceEvent(const std::string& id = "dev_01J0000000000000000000TEST") {
    corvane::v1::Event event;
    event.mutable_device()->set_device_id(id);
    return event;
}

} // namespace corvane::server::testing

/*
 * Stands in for the engines behind the stream registry, so that a test can drive subscribes,
 * sample writes and teardowns without a device. RegistryFixture puts the fake capture and channels
 * into a state it shares with FakeLookup, then hands the lookup to the registry. A subscribe thus
 * ends in a sink kept by FakeLadder or FakeChannel or in a tap on the capture, where a test can
 * feed or count it. A teardown takes the engine out of the shared state first and calls the
 * registry's hook second. The fakes guard their changing state with plain mutexes, since
 * subscribes and pumps may run on other threads.
 */
#pragma once

// Fakes for the stream registry's tests: a capture engine with a spectrum ladder that can hold a
// subscribe, a channel engine that records its sinks, and a lookup over both whose teardown hook the
// tests call as the session store would.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CorvaneServer/Bulk/Registry/BulkEngineLookup.hpp"
#include "CorvaneServer/Bulk/Registry/StreamRegistry.hpp"
#include "CorvaneServer/tests/support/TapCapture.hpp"
#include "EngineCore/DSP/Spectrum/DefaultSpectrumLadder.hpp"
#include "EngineCore/Devices/tests/IQTestSupport.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/SpectrumLadder.hpp"

namespace corvane::server::testing {

// The EngineError that `body` throws, or none: the IQ file tests' own, which the session's tests
// share too.
using engine::testing::errorOf;

// Grants what the daemon's ladder would; a held ladder blocks subscribe until released.
class FakeLadder final : public engine::SpectrumLadder {
public:
    // Waits on the hold before it grants anything, so a subscribe that is held up does not yet
    // count in subscribed(). Bins and rate go through the real ladder's rounding, so the grant can
    // differ from what was asked.
    engine::SpectrumSubscription subscribe(std::int64_t bins, double rowsPerSecond,
                                           engine::SpectrumAccumulation accumulation,
                                           engine::DeliveryPolicy policy,
                                           std::shared_ptr<engine::SpectrumSink> sink) override {
        std::unique_lock lock(mutex_);
        // Raised before the notify, because awaitWaiting shares this condition variable and checks
        // the count when it wakes.
        ++waiting_;
        changed_.notify_all();
        // The wait lets go of the mutex, which is what lets release() and awaitWaiting() run
        // meanwhile. Without a hold it returns at once and keeps the lock.
        changed_.wait(lock, [&] { return !held_; });
        --waiting_;
        engine::SpectrumSubscription granted{
            engine::StreamID(), engine::DefaultSpectrumLadder::roundBins(bins),
            engine::DefaultSpectrumLadder::roundRate(rowsPerSecond), accumulation, 4};
        sinks_[granted.id] = std::move(sink);
        lastPolicy = policy;
        return granted;
    }
    void cancel(const engine::SpectrumSubscription& subscription) override {
        std::lock_guard lock(mutex_);
        sinks_.erase(subscription.id);
    }

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    // Wakes every held subscribe; notify_all is needed because awaitWaiting may sleep on the same
    // condition variable.
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Blocks until a subscribe waits on the hold.
    void awaitWaiting() {
        // Returns only for a subscribe that is truly held: one that is not raises and lowers the
        // count under a single lock, so this wait cannot see it.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }
    std::size_t subscribed() const {
        std::lock_guard lock(mutex_);
        return sinks_.size();
    }
    // The sink of the only subscription.
    std::shared_ptr<engine::SpectrumSink> onlySink() const {
        std::lock_guard lock(mutex_);
        // Null for no subscription and also for two or more, so a test that expects one sink
        // notices both cases.
        return sinks_.size() == 1 ? sinks_.begin()->second : nullptr;
    }

    // Empty until a subscribe is granted. Reading it takes no lock, so read it after the subscribe
    // has returned.
    std::optional<engine::DeliveryPolicy> lastPolicy;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int waiting_ = 0;
    std::unordered_map<engine::StreamID, std::shared_ptr<engine::SpectrumSink>> sinks_;
};

// A channel that keeps the sinks attached to it.
class FakeChannel final : public engine::ChannelEngine {
public:
    FakeChannel(engine::CaptureID captureID, engine::ChannelConfig config, std::uint32_t audioRate)
        : captureID_(std::move(captureID)), config_(config), audioRate_(audioRate) {}

    engine::ChannelID id() const override { return id_; }
    engine::CaptureID captureID() const override { return captureID_; }
    engine::ChannelConfig config() override {
        std::lock_guard lock(mutex_);
        return config_;
    }
    engine::ChannelState state() override { return engine::ChannelState::active; }
    std::uint32_t audioRate() const override { return audioRate_; }
    void update(const engine::ChannelConfig& config) override {
        std::lock_guard lock(mutex_);
        config_ = config;
    }
    void attach(std::shared_ptr<engine::AudioSink> sink) override {
        // Checked before the sink is stored, so a refused attach leaves the list as it was.
        if (attachError)
            throw *attachError;
        std::lock_guard lock(mutex_);
        sinks_.push_back(std::move(sink));
    }
    // Closes the sink before dropping it; an id that is not attached is ignored. The close runs
    // under the mutex, so it must not call back into this channel.
    void detach(const engine::SinkID& id) override {
        std::lock_guard lock(mutex_);
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
            if ((*it)->id() == id) {
                (*it)->close();
                sinks_.erase(it);
                // The erase has invalidated the iterator, so the loop must not go on.
                return;
            }
    }
    std::vector<std::shared_ptr<engine::AudioSink>> sinks() override {
        std::lock_guard lock(mutex_);
        // A copy, so the caller can walk it or write to a sink while others attach and detach.
        return sinks_;
    }
    void captureMoved(std::uint64_t) override {}
    engine::ChannelTelemetrySubscription telemetrySubscription() override {
        throw std::logic_error("the registry reads no telemetry");
    }
    std::int64_t telemetryDropped() const override { return 0; }

    std::optional<engine::EngineError> attachError;

private:
    // The fixture keys its two channels by this id, so default construction has to give each a
    // different one.
    const engine::ChannelID id_;
    const engine::CaptureID captureID_;
    std::mutex mutex_;
    engine::ChannelConfig config_;
    const std::uint32_t audioRate_;
    std::vector<std::shared_ptr<engine::AudioSink>> sinks_;
};

// A capture that keeps its taps; the ladder is a FakeLadder.
class FakeCapture final : public TapCapture {
public:
    FakeCapture(std::uint64_t centerHz, std::uint64_t sampleRate) : TapCapture(centerHz, sampleRate) {}

    engine::SpectrumLadder& spectrum() override { return ladder; }

    // Public so that tests can hold and release the same ladder the registry reaches through
    // spectrum().
    FakeLadder ladder;
};

// Captures and channels the tests add and remove; remove() calls the hook as the store does.
class FakeLookup final : public BulkEngineLookup {
public:
    // Shared between the lookup, which the registry owns, and the fixture, which keeps its own
    // pointer to add and remove engines afterwards.
    struct State {
        std::mutex mutex;
        std::unordered_map<engine::CaptureID, std::shared_ptr<FakeCapture>> captures;
        std::unordered_map<engine::ChannelID, std::shared_ptr<FakeChannel>> channels;
        TeardownHook hook;
    };

    explicit FakeLookup(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<engine::CaptureEngine> captureEngine(const engine::CaptureID& id) override {
        std::lock_guard lock(state_->mutex);
        const auto found = state_->captures.find(id);
        // Null once a teardown has erased the entry, even while the fixture still holds the engine
        // itself.
        return found == state_->captures.end() ? nullptr : found->second;
    }
    std::shared_ptr<engine::ChannelEngine> channelEngine(const engine::ChannelID& id) override {
        std::lock_guard lock(state_->mutex);
        const auto found = state_->channels.find(id);
        return found == state_->channels.end() ? nullptr : found->second;
    }
    void setTeardownHook(TeardownHook hook) override {
        std::lock_guard lock(state_->mutex);
        state_->hook = std::move(hook);
    }

private:
    const std::shared_ptr<State> state_;
};

// A registry over fakes: one capture at 2.4 Msps, an NFM channel and a raw-IQ channel on it.
struct RegistryFixture {
    // The default of 30 seconds keeps the reaper out of tests that are not about it; the reaper
    // tests pass a short period.
    explicit RegistryFixture(std::chrono::milliseconds reapAfter = std::chrono::seconds(30))
        : state(std::make_shared<FakeLookup::State>()), timers(std::make_shared<TimerService>(2)),
          capture(std::make_shared<FakeCapture>(100'000'000, 2'400'000)) {
        engine::ChannelConfig nfm;
        nfm.bandwidthHz = 12'500;
        nfm.mode = engine::DemodMode::nfm;
        channel = std::make_shared<FakeChannel>(capture->id(), nfm, 48'000);
        // Starts as a copy of the NFM settings, so the two channels share the bandwidth and differ
        // in mode and audio rate.
        engine::ChannelConfig raw = nfm;
        raw.mode = engine::DemodMode::rawIQ;
        rawChannel = std::make_shared<FakeChannel>(capture->id(), raw, 100'000);
        state->captures[capture->id()] = capture;
        state->channels[channel->id()] = channel;
        state->channels[rawChannel->id()] = rawChannel;
        registry = StreamRegistry::create(std::make_unique<FakeLookup>(state), timers, reapAfter);
        registry->install();
    }
    // Runs before the members are destroyed, so the timers stop while the registry and the engines
    // still exist.
    ~RegistryFixture() { timers->stop(); }

    // As the store: the entries go, then the hook runs.
    void tearDown(const TeardownScope& scope) {
        BulkEngineLookup::TeardownHook hook;
        {
            std::lock_guard lock(state->mutex);
            // The Capture and Channel alternatives remove an entry; any other scope leaves the
            // maps alone and just runs the hook. A capture's channels stay listed when it goes.
            if (const auto* c = std::get_if<TeardownScope::Capture>(&scope.value))
                state->captures.erase(c->id);
            if (const auto* c = std::get_if<TeardownScope::Channel>(&scope.value))
                state->channels.erase(c->id);
            // Copied here and called after the lock is gone: a hook that looks up an engine takes
            // this same mutex and would deadlock inside the block.
            hook = state->hook;
        }
        if (hook)
            hook(scope);
    }

    std::shared_ptr<FakeLookup::State> state;
    std::shared_ptr<TimerService> timers;
    // Held here as well as in the state, so taps can still be counted after a teardown has removed
    // the capture.
    std::shared_ptr<FakeCapture> capture;
    std::shared_ptr<FakeChannel> channel;
    std::shared_ptr<FakeChannel> rawChannel;
    std::shared_ptr<StreamRegistry> registry;
};

// Requests by source and kind.
inline corvane::v1::SubscribeRequest captureRequest(const engine::CaptureID& id,
                                                    corvane::v1::StreamKind kind) {
    // Policy, start and the parameters of the kind stay unset, so a plain request exercises the
    // defaults.
    corvane::v1::SubscribeRequest request;
    request.set_capture_id(id.string());
    request.set_kind(kind);
    return request;
}
inline corvane::v1::SubscribeRequest channelRequest(const engine::ChannelID& id,
                                                    corvane::v1::StreamKind kind) {
    corvane::v1::SubscribeRequest request;
    request.set_channel_id(id.string());
    request.set_kind(kind);
    return request;
}

} // namespace corvane::server::testing

/*
 * Lets a real TelemetryCall run against state that a test sets by hand. FakeSession answers the
 * call's look-ups and passes announcements through its event log, while channel records travel
 * through a TelemetryHub and detections through a bounded queue. CollectingCall runs the call on a
 * second thread and stores each accepted message under a mutex, where the test thread can wait for
 * it. The session is handed over by reference, so it has to outlive the CollectingCall. State
 * touched from both threads is either atomic or guarded by its object's mutex.
 */
#pragma once

// Fakes for the telemetry tests and benchmark: channels whose telemetry the test publishes by hand,
// captures with a level meter set by hand, a session over a real event log, a detection feed, and
// a writer that collects what a call writes. Header-only.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CorvaneServer/Services/DetectionFeed.hpp"
#include "CorvaneServer/Services/TelemetryCall.hpp"
#include "CorvaneServer/Services/TelemetrySession.hpp"
#include "CorvaneServer/Session/SessionEventLog.hpp"
#include "EngineCore/Channels/TelemetryHub.hpp"

namespace corvane::server::testing {

// An upper bound for the waits below, not a delay: they return as soon as their condition holds.
inline constexpr std::chrono::seconds telemetryTimeout{20};

// A channel whose telemetry is published by the test, with a settable count of records the
// engine's queue "dropped".
class FakeChannel final : public engine::ChannelEngine {
public:
    explicit FakeChannel(engine::CaptureID captureID) : captureID_(std::move(captureID)) {}

    engine::ChannelID id() const override { return id_; }
    engine::CaptureID captureID() const override { return captureID_; }
    // The configuration and audio side does nothing: updates and sinks are ignored, and the state
    // stays active even after close().
    engine::ChannelConfig config() override { return {}; }
    engine::ChannelState state() override { return engine::ChannelState::active; }
    std::uint32_t audioRate() const override { return 0; }
    void update(const engine::ChannelConfig&) override {}
    void attach(std::shared_ptr<engine::AudioSink>) override {}
    void detach(const engine::SinkID&) override {}
    std::vector<std::shared_ptr<engine::AudioSink>> sinks() override { return {}; }
    void captureMoved(std::uint64_t) override {}
    engine::ChannelTelemetrySubscription telemetrySubscription() override { return hub_.subscribe(); }
    // A running total, not the loss since the last look: engineDropped(3) and then
    // engineDropped(2) make it 5.
    std::int64_t telemetryDropped() const override { return dropped_.load(); }

    // Changes the count alone; no record is removed from the hub.
    void engineDropped(std::int64_t count) { dropped_.fetch_add(count); }
    void publish(const engine::ChannelTelemetry& record) { hub_.publish(record); }
    // A meter record at sample `index`.
    void meter(std::uint64_t index, double audioDBFS = -20.0) {
        // The fields not set here keep the defaults of the record type.
        engine::ChannelMeterTelemetry meter;
        meter.time = engine::SampleTime{captureID_, index};
        meter.powerDBFS = -30.0;
        meter.audioDBFS = audioDBFS;
        publish(meter);
    }
    void squelch(std::uint64_t index, bool open) {
        engine::ChannelSquelchTelemetry squelch;
        squelch.time = engine::SampleTime{captureID_, index};
        squelch.open = open;
        publish(squelch);
    }
    // The channel closed: every stream ends.
    void close() { hub_.finishAll(); }
    std::size_t subscribers() const { return hub_.subscriberCount(); }

private:
    const engine::ChannelID id_;
    const engine::CaptureID captureID_;
    engine::TelemetryHub hub_;
    std::atomic<std::int64_t> dropped_{0};
};

class FakeCapture final : public CaptureGauges {
public:
    engine::CaptureID id() const override { return id_; }
    // Empty until the first publishLevel(). The answer is a copy made under the lock, so a later
    // publication can't change it in the reader's hands.
    std::optional<engine::CaptureLevelPublication> level() const override {
        std::lock_guard lock(mutex_);
        return level_;
    }
    std::uint64_t samplesProcessed() const override { return samples_.load(); }

    // The sample index is derived from the generation: generation 3 gives index 3000, with 1000
    // total samples. Each call replaces the level before it, so a reader that looks after two
    // calls sees just the second.
    void publishLevel(std::uint64_t generation, float peak, std::uint64_t clipped = 0) {
        std::lock_guard lock(mutex_);
        level_ = engine::CaptureLevelPublication{{generation * 1000, clipped, 1000, peak}, generation};
    }
    // Independent of publishLevel(): neither call moves the other's value.
    void setSamples(std::uint64_t samples) { samples_.store(samples); }

private:
    const engine::CaptureID id_;
    mutable std::mutex mutex_;
    std::optional<engine::CaptureLevelPublication> level_;
    std::atomic<std::uint64_t> samples_{0};
};

// A session of fake captures and channels over a real event log. channelGate, when set, runs on
// the thread of every channel look-up first.
class FakeSession final : public TelemetrySession {
public:
    // Opens and closes share one count whatever the client, so openStreams() is back at 0 once
    // each open has had its close.
    void streamOpened(const ClientContext&) override { open_.fetch_add(1); }
    void streamClosed(const ClientContext&) override { open_.fetch_sub(1); }
    EventSubscription addSubscriber(const EventScopeFilter& scope,
                                    std::shared_ptr<EventQueue> queue) override {
        return log_->addSubscriber(scope, std::move(queue));
    }
    std::shared_ptr<engine::ChannelEngine> channel(const engine::ChannelID& id) override {
        // The gate is copied under the lock but run without it, so it may block or call back into
        // the session, for example removeCapture(), without a deadlock on mutex_. The look-up
        // comes afterwards and sees what changed meanwhile.
        std::function<void()> gate;
        {
            std::lock_guard lock(mutex_);
            gate = channelGate_;
        }
        if (gate)
            gate();
        std::lock_guard lock(mutex_);
        auto found = channels_.find(id);
        return found == channels_.end() ? nullptr : found->second;
    }
    std::shared_ptr<CaptureGauges> capture(const engine::CaptureID& id) override {
        std::lock_guard lock(mutex_);
        auto found = captures_.find(id);
        return found == captures_.end() ? nullptr : found->second;
    }
    // Channels are admitted by the capture ID they carry, not by whether that capture is still in
    // the map. A channel therefore stays listed after removeCapture(). The maps are unordered, so
    // tests can't rely on the order of the result.
    SessionListing listing(const EventScopeFilter& scope) override {
        std::lock_guard lock(mutex_);
        // Counted so that a test can tell how often the whole session was listed.
        listings_ += 1;
        SessionListing listing;
        for (const auto& [id, channel] : channels_)
            if (scope.admits(channel->captureID()))
                listing.channels.push_back(channel);
        for (const auto& [id, capture] : captures_)
            if (scope.admits(id))
                listing.captures.push_back(id);
        return listing;
    }
    std::vector<CaptureActivityReading> activity(const EventScopeFilter& scope) override {
        std::lock_guard lock(mutex_);
        std::vector<CaptureActivityReading> readings;
        for (const auto& [id, capture] : captures_) {
            if (!scope.admits(id))
                continue;
            // Fixed values, the same for each admitted capture, that a test can recognise in a
            // message.
            corvane::v1::CaptureActivity activity;
            activity.set_live_audio_sinks(2);
            activity.set_last_interactive_write_ns(1234);
            readings.push_back({id, activity});
        }
        return readings;
    }

    // Emits no event; call announceCapture() for that. The map and the caller share the capture,
    // so the caller's pointer stays valid after removeCapture().
    std::shared_ptr<FakeCapture> addCapture() {
        auto capture = std::make_shared<FakeCapture>();
        std::lock_guard lock(mutex_);
        captures_.emplace(capture->id(), capture);
        return capture;
    }
    // Drops the session's share without an event and leaves the capture's channels in place. An
    // unknown ID changes nothing.
    void removeCapture(const engine::CaptureID& id) {
        std::lock_guard lock(mutex_);
        captures_.erase(id);
    }
    // A channel of the capture; with announce, its CHANNEL_ACTIVE event is emitted too.
    std::shared_ptr<FakeChannel> addChannel(const engine::CaptureID& captureID, bool announce) {
        auto channel = std::make_shared<FakeChannel>(captureID);
        {
            // The channel is in the map before its event goes out, so a call that reacts to the
            // event can find it. The lock ends with this block, so it is not held while the log
            // emits.
            std::lock_guard lock(mutex_);
            channels_.emplace(channel->id(), channel);
        }
        if (announce)
            announceChannel(*channel);
        return channel;
    }
    // Also serves a channel added without announce, and can be called again to repeat the event
    // for one already known.
    void announceChannel(const FakeChannel& channel) {
        corvane::v1::Event event;
        event.mutable_channel()->set_channel_id(channel.id().string());
        event.mutable_channel()->set_capture_id(channel.captureID().string());
        event.mutable_channel()->set_state(corvane::v1::CHANNEL_ACTIVE);
        log_->emit(std::move(event), channel.captureID(), by_);
    }
    void announceCapture(const FakeCapture& capture) {
        corvane::v1::Event event;
        event.mutable_capture()->set_capture_id(capture.id().string());
        event.mutable_capture()->set_state(corvane::v1::CAPTURE_ACTIVE);
        log_->emit(std::move(event), capture.id(), by_);
    }
    // An event no telemetry call acts on.
    void emitOther() {
        // Emitted with no capture ID, since a device event belongs to no capture.
        corvane::v1::Event event;
        event.mutable_device()->set_device_id("dev_01J0000000000000000000TEST");
        log_->emit(std::move(event), std::nullopt, by_);
    }
    // An empty function removes the gate. A look-up already in progress goes on with the copy it
    // took.
    void setChannelGate(std::function<void()> gate) {
        std::lock_guard lock(mutex_);
        channelGate_ = std::move(gate);
    }
    // The daemon stops: every event stream ends.
    void finishEvents() { log_->finish(); }

    int openStreams() const { return open_.load(); }
    int listings() const {
        std::lock_guard lock(mutex_);
        return listings_;
    }

private:
    const std::shared_ptr<SessionEventLog> log_ = SessionEventLog::create();
    const ClientContext by_{"cli_test", "cli", "test"};
    std::atomic<int> open_{0};
    // Guards the two maps, the gate and the listing count; open_ is atomic and needs no lock.
    mutable std::mutex mutex_;
    std::unordered_map<engine::ChannelID, std::shared_ptr<FakeChannel>> channels_;
    std::unordered_map<engine::CaptureID, std::shared_ptr<FakeCapture>> captures_;
    std::function<void()> channelGate_;
    int listings_ = 0;
};

// A scan's detections as the job store would hand them out.
class FakeDetectionFeed final : public DetectionFeed {
public:
    // Each subscriber gets a stream of its own; publish() feeds the newest.
    Subscription detections(const std::optional<engine::CaptureID>&) override {
        std::lock_guard lock(mutex_);
        subscribers_ += 1;
        // The new queue takes the place of the old one for publish(). An earlier subscriber still
        // holds its own queue but receives nothing more.
        stream_ = std::make_shared<engine::BoundedQueue<DetectionItem>>(
            streamCapacity, engine::BoundedQueueOverflow::dropOldest);
        // A fresh counter for each stream, so losses reported to an earlier subscriber don't carry
        // over.
        dropped_ = std::make_shared<std::atomic<std::uint64_t>>(0);
        return {stream_, dropped_};
    }
    // One detection; `lostBefore` pairs "dropped" first.
    void publish(const engine::CaptureID& capture, std::uint64_t index, std::uint64_t lostBefore = 0) {
        std::lock_guard lock(mutex_);
        // The loss is counted before the detection is pushed, so a reader that takes the detection
        // can already see it: lostBefore 2 raises the counter by 2 first.
        dropped_->fetch_add(lostBefore);
        auto detection = std::make_shared<corvane::v1::Detection>();
        detection->set_detection_id("det_01J0000000000000000000TEST");
        detection->set_capture_id(capture.string());
        // The centre follows the index, so detections can be told apart: index 5 gives 100,000,005
        // Hz.
        detection->set_center_hz(100'000'000 + index);
        DetectionItem item;
        item.detection = std::move(detection);
        item.time = engine::SampleTime{capture, index};
        stream_->push(std::move(item));
    }
    int subscribers() const {
        std::lock_guard lock(mutex_);
        return subscribers_;
    }

private:
    mutable std::mutex mutex_;
    // A queue and a counter exist from the start, so publish() works before anyone subscribes.
    // What it pushes then is not passed on, because detections() makes a new queue.
    std::shared_ptr<engine::BoundedQueue<DetectionItem>> stream_ =
        std::make_shared<engine::BoundedQueue<DetectionItem>>(streamCapacity,
                                                              engine::BoundedQueueOverflow::dropOldest);
    std::shared_ptr<std::atomic<std::uint64_t>> dropped_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    int subscribers_ = 0;
};

// A call written on its own thread into a list. While held, the writer blocks inside its next
// write until released; a failing writer refuses every write.
class CollectingCall {
public:
    // The call is built on the test's thread, so an exception from its constructor reaches the
    // test directly. The writer thread starts in the body, once all members are initialised.
    CollectingCall(TelemetrySession& session, std::shared_ptr<DetectionFeed> detections,
                   const corvane::v1::TelemetrySubscription& request)
        : call_(std::make_unique<TelemetryCall>(session, std::move(detections), request,
                                                ClientContext{"cli_reader", "cli", "reader"})) {
        writer_ = std::thread([this] {
            try {
                call_->run([this](const corvane::v1::TelemetryMsg& msg) { return write(msg); },
                           [this] { return cancelled_.load(); });
            } catch (...) {
                // An exception that left a thread's function would end the process, so it is
                // turned into a flag. This lock is released at the end of the handler, before the
                // next one is taken.
                std::lock_guard lock(mutex_);
                failed_ = true;
            }
            std::lock_guard lock(mutex_);
            // Set after a normal return and after an exception alike, so waiting tests wake in
            // both cases; failed() tells the two apart.
            returned_ = true;
            changed_.notify_all();
        });
    }
    ~CollectingCall() { end(); }

    // Cancels the call, waits for the writer and destroys the call.
    void end() {
        // The order matters. Cancelling first lets the call find the flag set once its held write
        // is let go, the release keeps join() from waiting on a blocked writer, and the call is
        // destroyed only after its thread has ended. A second end(), such as the destructor's,
        // finds nothing left to join or destroy.
        cancelled_.store(true);
        release();
        if (writer_.joinable())
            writer_.join();
        call_.reset();
    }

    // Takes effect at the next write; messages already collected stay.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // There is no way back to accepting writes. A write already blocked by hold() has passed this
    // check, so its message is still collected and the one after it is refused.
    void failWrites() {
        std::lock_guard lock(mutex_);
        failing_ = true;
    }

    // Waits until `n` messages were written or the writer returned; answers what was written.
    std::vector<corvane::v1::TelemetryMsg> waitFor(std::size_t n,
                                                   std::chrono::milliseconds timeout = telemetryTimeout) {
        // The result can be shorter than n, after a time-out or when the writer has returned, so
        // check its size before indexing.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return written_.size() >= n || returned_; });
        return written_;
    }
    // Waits until `done` holds for what was written or the writer returned.
    std::vector<corvane::v1::TelemetryMsg>
    waitUntil(const std::function<bool(const std::vector<corvane::v1::TelemetryMsg>&)>& done) {
        // The predicate runs with mutex_ held and must not call members that lock it, such as
        // written().
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, telemetryTimeout, [&] { return done(written_) || returned_; });
        return written_;
    }
    // Waits until the writer is blocked inside a held write.
    bool waitBlocked() {
        // Answers false on a time-out. A returned writer does not end this wait early, so use it
        // when another write is expected.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, telemetryTimeout, [&] { return blocked_; });
    }
    bool waitReturned() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, telemetryTimeout, [&] { return returned_; });
    }
    std::vector<corvane::v1::TelemetryMsg> written() {
        std::lock_guard lock(mutex_);
        return written_;
    }
    bool failed() {
        std::lock_guard lock(mutex_);
        return failed_;
    }
    // The reference is valid until end(), which destroys the call.
    TelemetryCall& call() { return *call_; }

private:
    // Runs on the writer thread as the call's write callback; false tells the call that the write
    // was refused. The message is stored after the hold ends, so a blocked message is not yet part
    // of written().
    bool write(const corvane::v1::TelemetryMsg& msg) {
        std::unique_lock lock(mutex_);
        if (failing_)
            return false;
        // When not held this is false and the wait below passes at once. When held, the
        // notification wakes waitBlocked(), and the wait gives up the mutex so that release() can
        // take it.
        blocked_ = held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        blocked_ = false;
        written_.push_back(msg);
        changed_.notify_all();
        return true;
    }

    std::unique_ptr<TelemetryCall> call_;
    // Atomic because the call's cancel check reads it without the mutex.
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<corvane::v1::TelemetryMsg> written_;
    bool held_ = false;
    bool blocked_ = false;
    bool failing_ = false;
    bool failed_ = false;
    bool returned_ = false;
    std::thread writer_;
};

// Waits up to the telemetry time-out for `condition`, looking every few milliseconds.
inline bool eventually(const std::function<bool()>& condition) {
    // For conditions that notify nobody, such as a subscriber count. The condition is tried before
    // the clock is looked at, so it is checked at least once. It runs on the caller's thread with
    // no lock held by this function.
    const auto deadline = std::chrono::steady_clock::now() + telemetryTimeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Asks for the whole daemon instead of one capture or channel. With no types given, the request's
// type list stays empty.
inline corvane::v1::TelemetrySubscription subscription(std::vector<corvane::v1::TelemetryType> types = {}) {
    corvane::v1::TelemetrySubscription request;
    request.set_daemon(true);
    for (auto type : types)
        request.add_types(type);
    return request;
}

} // namespace corvane::server::testing

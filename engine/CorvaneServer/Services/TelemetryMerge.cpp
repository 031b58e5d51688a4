/*
 * Gathers everything one call delivers by polling its sources in passes and putting the results
 * into the call's output. The constructor does the first registration and listing on the caller's
 * thread; after start(), run() repeats pass() until it is stopped or the session's events end.
 * Session events feed the other sources, since they add the drains and the captures whose levels
 * are polled. Apart from drains_, which has its mutex, and the atomic pass count, the working
 * state has no lock and belongs to whichever thread runs the passes.
 */
#include "CorvaneServer/Services/TelemetryMerge.hpp"

#include <utility>
#include <vector>

#include "CorvaneServer/Services/TelemetryMessages.hpp"
#include "CorvaneServer/Services/TelemetryOutput.hpp"
#include "CorvaneServer/Services/TelemetrySession.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;

TelemetryMerge::TelemetryMerge(TelemetrySession& session, std::shared_ptr<DetectionFeed> detections,
                               TelemetryFilter filter, TelemetryOutput& output)
    : session_(session), filter_(std::move(filter)), output_(output),
      wantLevels_(filter_.wantsCaptureKind(v1::CAPTURE_LEVEL)),
      wantActivity_(filter_.wantsCaptureKind(v1::CAPTURE_ACTIVITY)) {
    // Registered before the listing, so a channel added in between shows up in one or the other.
    events_ = session_.addSubscriber(filter_.eventScope(), std::make_shared<EventQueue>());
    adopt(session_.listing(filter_.eventScope()));
    if (detections && filter_.wantsCaptureKind(v1::DETECTION)) {
        detections_ = detections->detections(filter_.capture());
        // Only drops beyond this reading show up as a gap before a detection.
        detectionBaseline_ = detections_.droppedCount->load();
    }
    const auto now = std::chrono::steady_clock::now();
    nextLevel_ = now + levelPeriod;
    nextActivity_ = now + activityPeriod;
}

TelemetryMerge::~TelemetryMerge() {
    // The thread must be gone before the streams and drains it uses are closed and cleared below.
    stop();
    if (detections_.stream)
        detections_.stream->close();
    events_.reset();
    std::lock_guard lock(drainsMutex_);
    drains_.clear();
}

void TelemetryMerge::start(const engine::JThreadStart& startThread) {
    if (const auto noThread = engine::threadStartFailure([&] {
            thread_ =
                engine::startJThread(startThread, [this](std::stop_token stop) { run(std::move(stop)); });
        }))
        throw engine::EngineError::internalError("telemetry thread could not start: " + *noThread);
}

void TelemetryMerge::stop() {
    // The check makes a second stop() harmless: the owning call stops the merge and the destructor
    // does so again.
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

std::size_t TelemetryMerge::drainCount() const {
    std::lock_guard lock(drainsMutex_);
    return drains_.size();
}

void TelemetryMerge::run(std::stop_token stop) {
    engine::setCurrentThreadName("telemetry");
    while (!stop.stop_requested() && !eventsEnded_) {
        // A pass that moved something is followed by another at once; only an empty one leads to
        // the rest below.
        if (pass(std::chrono::steady_clock::now()))
            continue;
        std::unique_lock lock(idleMutex_);
        // The predicate is never true, so the wait ends on the time-out or on a stop request,
        // which wakes it early through the token.
        idle_.wait_for(lock, stop, idleWait, [] { return false; });
    }
}

bool TelemetryMerge::pass(std::chrono::steady_clock::time_point now) {
    // Events go first, so a channel announced just now is already pumped in this pass.
    bool moved = followEvents();
    {
        std::lock_guard lock(drainsMutex_);
        // pump() stands left of the || so that it runs for each drain, even after an earlier one
        // has moved something.
        for (auto& [id, drain] : drains_)
            moved = drain->pump(filter_, output_) || moved;
    }
    moved = pumpDetections() || moved;
    if (wantLevels_ && now >= nextLevel_) {
        // Counted from now, not from the missed due time, so a late pass sends one tick and no
        // burst: due at 100 ms but reached at 350 ms, the next is due at 450 ms.
        nextLevel_ = now + levelPeriod;
        tickLevels();
    }
    if (wantActivity_ && now >= nextActivity_) {
        nextActivity_ = now + activityPeriod;
        tickActivity();
    }
    passes_.fetch_add(1);
    return moved;
}

// At most one drain per channel for the whole call: a channel seen again (a later event, a second
// listing) keeps the drain it has, ended or not.
void TelemetryMerge::startDrain(std::shared_ptr<engine::ChannelEngine> engine) {
    const engine::ChannelID id = engine->id();
    if (!filter_.admitsChannel(id, engine->captureID()))
        return;
    std::lock_guard lock(drainsMutex_);
    if (!drains_.contains(id))
        drains_.emplace(id, std::make_unique<ChannelDrain>(std::move(engine)));
}

void TelemetryMerge::trackCapture(const engine::CaptureID& id) {
    if (wantLevels_ && filter_.admitsCapture(id))
        levelGenerations_.try_emplace(id, 0);
}

void TelemetryMerge::adopt(const SessionListing& listing) {
    for (const auto& channel : listing.channels)
        startDrain(channel);
    for (const auto& capture : listing.captures)
        trackCapture(capture);
}

// A loss in the event queue may have taken a channel's announcement with it, so the session is
// listed again rather than leaving that channel undrained for the rest of the call.
bool TelemetryMerge::followEvents() {
    const std::shared_ptr<EventQueue>& queue = events_.queue();
    bool moved = false;
    while (EventPtr event = queue->tryPop()) {
        moved = true;
        if (event->has_channel() && event->channel().state() == v1::CHANNEL_ACTIVE) {
            const auto id = engine::ChannelID::fromString(event->channel().channel_id());
            if (!id || (filter_.channel() && *filter_.channel() != *id))
                continue;
            bool known = false;
            {
                // The lock covers the lookup only, because startDrain() takes the same
                // non-recursive mutex.
                std::lock_guard lock(drainsMutex_);
                known = drains_.contains(*id);
            }
            if (!known) {
                if (auto engine = session_.channel(*id))
                    startDrain(std::move(engine));
            }
        } else if (event->has_capture() && event->capture().state() != v1::CAPTURE_STATE_UNSPECIFIED) {
            if (const auto id = engine::CaptureID::fromString(event->capture().capture_id()))
                trackCapture(*id);
        }
    }
    const std::uint64_t dropped = queue->dropped();
    if (dropped != eventsDropped_) {
        eventsDropped_ = dropped;
        // Listing again is harmless for what is already known: startDrain() and trackCapture()
        // both leave existing entries alone.
        adopt(session_.listing(filter_.eventScope()));
    }
    if (queue->ended()) {
        eventsEnded_ = true;
        // Lets the writer finish what is buffered and then see the end; run() leaves its loop
        // after this pass.
        output_.close();
    }
    return moved;
}

bool TelemetryMerge::pumpDetections() {
    if (!detections_.stream)
        return false;
    bool moved = false;
    // The bound keeps a busy detection stream from holding up the other sources; what remains is
    // taken in the next pass, which follows at once.
    for (std::size_t i = 0; i < DetectionFeed::streamCapacity; ++i) {
        std::optional<DetectionItem> item = detections_.stream->tryPop();
        if (!item)
            break;
        moved = true;
        const std::uint64_t dropped = detections_.droppedCount->load();
        // Drops since the last detection are charged to this one: with a baseline of 5 and a count
        // of 8 the gap is 3. The comparison keeps the unsigned subtraction from wrapping.
        const std::uint64_t gap = dropped > detectionBaseline_ ? dropped - detectionBaseline_ : 0;
        detectionBaseline_ = dropped;
        output_.put(TelemetryMessages::detection(*item->detection, item->time), gap);
    }
    return moved;
}

// A capture the session no longer holds is forgotten; a capture whose meter has nothing new sends
// nothing.
void TelemetryMerge::tickLevels() {
    for (auto it = levelGenerations_.begin(); it != levelGenerations_.end();) {
        const auto gauges = session_.capture(it->first);
        if (!gauges) {
            // erase() returns the following entry, which is why the loop header does not advance
            // the iterator.
            it = levelGenerations_.erase(it);
            continue;
        }
        const auto publication = gauges->level();
        if (publication && publication->generation != it->second) {
            it->second = publication->generation;
            // The gap is 0 because a reading replaced between two ticks is not counted as a loss.
            output_.put(TelemetryMessages::level(it->first, publication->reading), 0);
        }
        ++it;
    }
}

void TelemetryMerge::tickActivity() {
    // Unlike levels, activity is sent at each tick whether or not it has changed.
    for (const auto& reading : session_.activity(filter_.eventScope())) {
        const auto gauges = session_.capture(reading.captureID);
        const std::uint64_t sampleIndex = gauges ? gauges->samplesProcessed() : 0;
        output_.put(TelemetryMessages::activity(reading.captureID, sampleIndex, reading.activity), 0);
    }
}

} // namespace corvane::server

#pragma once

#include "common/ThreadStart.hpp"

#include "pkg/corvane/Client.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace corvane::tools::session {

namespace v1 = corvane::v1;

class Drainer;

// A command's live copy of the daemon's state: the snapshot kept current by the event stream,
// plus the capture, channel and sink the command works on. It belongs to one command thread;
// DrainEvents takes it away for as long as events are drained in the background.
class Session {
public:
    using Predicate = std::function<bool(const v1::Event&)>;

    // Follows the daemon's events from the snapshot's sequence number.
    static Result<Session> Open(const Context& ctx, std::shared_ptr<Client> client,
                                v1::GetStateResponse snapshot);

    Session(Session&&) = default;
    Session& operator=(Session&&) = default;
    ~Session();

    // Ends the event stream and closes the client's connection.
    void Close();
    // Folds one event unless it was applied before; a write_rejected event is always taken.
    bool Apply(const v1::Event& event);
    // Waits at most 2 s for an event the predicate accepts, polling State every 250 ms in case the
    // event was missed; a write_rejected event reaches the predicate without being folded.
    Result<v1::Event> AwaitEvent(const Context& ctx, const Predicate& predicate);
    // Applies events on a background thread until the Drainer's stop() hands the session back.
    static Drainer DrainEvents(Session session);
    // The event was caused by this process's client.
    bool Mine(const v1::Event& event) const;
    void TrackCapture(const v1::Capture& capture);
    void TrackChannel(const v1::Channel& channel);
    // The event queue; it closes with the stream's final result, for commands that read it themselves.
    StreamQueue<v1::Event>& Events() const { return events_->queue(); }
    uint64_t Seq() const { return seq_; }

    std::shared_ptr<corvane::tools::Client> Client;
    v1::GetStateResponse State;
    std::optional<v1::Capture> Capture;
    std::optional<v1::Channel> Channel;
    std::optional<v1::Sink> Sink;

private:
    Session() = default;
    void fold(const v1::Event& event);

    EventStream events_;
    uint64_t seq_ = 0;
};

// The session while its events drain in the background. stop() ends the thread and gives the
// session back; until then nothing else can reach it.
class Drainer {
public:
    // When the thread cannot start the session stays here undrained, error() says why, and stop()
    // still hands it back.
    explicit Drainer(Session session, const common::JThreadStart& start = {});
    Drainer(Drainer&&) = delete;
    Drainer& operator=(Drainer&&) = delete;
    ~Drainer();

    Session stop();
    const MaybeError& error() const { return error_; }

private:
    std::unique_ptr<Session> session_;
    MaybeError error_;
    std::jthread thread_;
};

// One capture, channel or sink event per object of the snapshot, each with the snapshot's sequence.
std::vector<v1::Event> stateEvents(const v1::GetStateResponse& snapshot);

using tools::CleanupContext;

} // namespace corvane::tools::session

/*
 * Keeps a copy of the daemon's state in step with its event stream. Open subscribes from the
 * snapshot's sequence number; events taken from the queue then pass through Apply, which drops
 * those already covered, and fold, which edits State and the held capture, channel and sink. The
 * queue is read either by AwaitEvent on the caller's thread or by a Drainer's own thread. No lock
 * guards the session, so the Drainer's thread must be joined before anyone else uses it.
 * AwaitEvent can also replace State with a polled snapshot, which goes to fold directly.
 */
#include "internal/session/Session.hpp"
#include "pkg/corvane/Requests.hpp"

#include <algorithm>
#include <chrono>

namespace corvane::tools::session {

namespace {

using namespace std::chrono_literals;

constexpr auto kConfirmWait = 2s;
constexpr auto kPollPeriod = 250ms;

// Replaces the item with the same id in place, or appends it; state 0 removes every item with the id.
template <class Field, class Item, class Id> void upsert(Field* items, const Item& item, Id id) {
    if (item.state() == 0) {
        auto it =
            std::remove_if(items->begin(), items->end(), [&](const Item& x) { return id(x) == id(item); });
        items->erase(it, items->end());
        return;
    }
    for (auto& x : *items) {
        if (id(x) == id(item)) {
            x = item;
            return;
        }
    }
    *items->Add() = item;
}

// Refreshes a held copy only when the ids match. An item with state 0 is copied as well, so after
// a removal the holder still has the object's last state although the list in State has lost it.
template <class Item, class Id> void follow(std::optional<Item>& held, const Item& item, Id id) {
    if (held && id(*held) == id(item)) {
        held = item;
    }
}

} // namespace

Result<Session> Session::Open(const Context& ctx, std::shared_ptr<corvane::tools::Client> client,
                              v1::GetStateResponse snapshot) {
    const v1::EventScope scope = ScopeSince(nullptr, snapshot.event_seq());
    auto stream = client->Events(ctx, &scope);
    if (!stream.ok()) {
        return stream.error();
    }
    Session s;
    s.Client = std::move(client);
    // Read before the snapshot is moved into State on the next line. It matches the scope given to
    // the stream, so Apply compares events against the point the subscription began from.
    s.seq_ = snapshot.event_seq();
    s.State = std::move(snapshot);
    s.events_ = std::move(stream.value());
    return s;
}

Session::~Session() {
    Close();
}

// A moved-from session has a null Client, so its destructor closes nothing and the connection
// stays with the session that took it over.
void Session::Close() {
    events_.reset();
    if (Client) {
        (void)Client->Close();
    }
}

// Returns whether the event is news to the caller. With seq_ at 2, events 1 and 2 are dropped and
// 3 is folded. An event with seq 0 carries no position: it is folded each time and leaves seq_
// alone. A rejected write changes neither State nor seq_, yet returns true so that a waiting
// predicate sees it.
bool Session::Apply(const v1::Event& event) {
    if (event.has_write_rejected()) {
        return true;
    }
    if (event.seq() != 0 && event.seq() <= seq_) {
        return false;
    }
    seq_ = std::max(seq_, event.seq());
    fold(event);
    return true;
}

void Session::fold(const v1::Event& event) {
    auto captureID = [](const v1::Capture& c) -> const std::string& { return c.capture_id(); };
    auto channelID = [](const v1::Channel& c) -> const std::string& { return c.channel_id(); };
    auto sinkID = [](const v1::Sink& s) -> const std::string& { return s.sink_id(); };
    switch (event.body_case()) {
    case v1::Event::kCapture:
        upsert(State.mutable_captures(), event.capture(), captureID);
        follow(Capture, event.capture(), captureID);
        break;
    case v1::Event::kChannel:
        upsert(State.mutable_channels(), event.channel(), channelID);
        follow(Channel, event.channel(), channelID);
        break;
    case v1::Event::kSink:
        upsert(State.mutable_sinks(), event.sink(), sinkID);
        follow(Sink, event.sink(), sinkID);
        break;
    // An anchor event carries only the anchor, so it is set inside the matching capture and in the
    // held copy; with no matching capture it has no effect.
    case v1::Event::kAnchor:
        for (auto& c : *State.mutable_captures()) {
            if (c.capture_id() == event.anchor().capture_id()) {
                *c.mutable_anchor() = event.anchor();
            }
        }
        if (Capture && Capture->capture_id() == event.anchor().capture_id()) {
            *Capture->mutable_anchor() = event.anchor();
        }
        break;
    case v1::Event::kAi:
        *State.mutable_ai() = event.ai();
        break;
    case v1::Event::kUsage: {
        const auto& u = event.usage();
        // Five fields together identify a usage line. The event's line replaces the stored one, it
        // is not added to it.
        for (auto& line : *State.mutable_usage()) {
            if (line.provider() == u.provider() && line.model() == u.model() &&
                line.feature() == u.feature() && line.scope_id() == u.scope_id() && line.day() == u.day()) {
                line = u;
                return;
            }
        }
        *State.add_usage() = u;
        break;
    }
    case v1::Event::kConversation: {
        const auto& c = event.conversation();
        for (auto& kept : *State.mutable_conversations()) {
            if (kept.conversation_id() == c.conversation_id()) {
                // Conversations carry their own seq, apart from the event's, and only a higher one
                // replaces the kept entry, so an older or repeated update is ignored.
                if (kept.seq() < c.seq()) {
                    kept = c;
                }
                return;
            }
        }
        auto* list = State.mutable_conversations();
        *list->Add() = c;
        // Moves the entry just appended to the front and keeps the rest in order: a, b, c becomes
        // c, a, b. Replacing a known conversation above leaves its position unchanged.
        std::rotate(list->begin(), list->end() - 1, list->end());
        break;
    }
    default:
        break;
    }
}

// Each pass tries the queue first, and only when it yields nothing looks at cancellation, the
// deadline and the poll. An event already queued can therefore still confirm after the deadline
// has passed. Events the predicate turns down stay applied to the session.
Result<v1::Event> Session::AwaitEvent(const Context& ctx, const Predicate& predicate) {
    const auto deadline = Clock::now() + kConfirmWait;
    Ticker ticker(kPollPeriod);
    auto& queue = events_->queue();
    const auto notifier = queue.notifier();
    while (true) {
        // Taken before the queue is tried, so an event that arrives between tryPop and the wait
        // below makes the generation differ from this one and is not slept through.
        const uint64_t seen = notifier->generation();
        v1::Event event;
        const Take taken = queue.tryPop(event);
        if (taken == Take::Value) {
            if (Apply(event) && predicate(event)) {
                return event;
            }
            continue;
        }
        if (taken == Take::Closed) {
            const MaybeError final = queue.final().value_or(std::nullopt);
            if (final) {
                return Error::wrap("event stream ended: %w", *final);
            }
            return Error::text("event stream ended: the daemon closed it");
        }
        if (MaybeError e = ctx.err()) {
            return *e;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return Error::text("timed out waiting for the daemon's confirming event");
        }
        // A failed poll is not an error here: the loop goes on until an event, a later poll,
        // cancellation or the deadline settles it.
        if (ticker.due(now)) {
            // The poll gets only the time left, so a daemon that never answers cannot hold the wait.
            auto poll = withCancelUntil(ctx, deadline);
            auto snapshot = Client->State(poll.first);
            if (snapshot.ok()) {
                State = std::move(snapshot.value());
                seq_ = std::max(seq_, State.event_seq());
                // Calls fold, not Apply: these events carry the snapshot's own sequence, which
                // seq_ has just reached, so Apply would drop them all. With both at 5, 5 <= 5
                // counts as already seen. Folding brings the held objects up to date, and
                // stateEvents returns copies, so State may change during the loop.
                for (const auto& e : stateEvents(State)) {
                    fold(e);
                    if (predicate(e)) {
                        return e;
                    }
                }
            }
            continue;
        }
        // Sleeps until the queue changes, the next poll is due, or the deadline of this wait or of
        // the caller's context comes, whichever is first.
        notifier->wait(seen, std::min({deadline, ticker.next(), ctx.deadline()}), ctx.stopToken());
    }
}

Drainer Session::DrainEvents(Session session) {
    return Drainer(std::move(session));
}

bool Session::Mine(const v1::Event& event) const {
    return event.has_caused_by() && Client && event.caused_by().client_id() == Client->ClientID();
}

// Makes this the held capture and stores the same value in State, so later events with its id
// update both. seq_ is untouched, so no pending event is skipped because of it.
void Session::TrackCapture(const v1::Capture& capture) {
    Capture = capture;
    for (auto& c : *State.mutable_captures()) {
        if (c.capture_id() == capture.capture_id()) {
            c = capture;
            return;
        }
    }
    *State.add_captures() = capture;
}

void Session::TrackChannel(const v1::Channel& channel) {
    Channel = channel;
    for (auto& c : *State.mutable_channels()) {
        if (c.channel_id() == channel.channel_id()) {
            c = channel;
            return;
        }
    }
    *State.add_channels() = channel;
}

// Covers captures, channels and sinks only. A predicate waiting for another kind, such as usage or
// a conversation, can be satisfied by the stream but not by a poll.
std::vector<v1::Event> stateEvents(const v1::GetStateResponse& snapshot) {
    std::vector<v1::Event> out;
    auto make = [&](auto setter) {
        v1::Event e;
        e.set_seq(snapshot.event_seq());
        setter(e);
        out.push_back(std::move(e));
    };
    for (const auto& c : snapshot.captures()) {
        make([&](v1::Event& e) { *e.mutable_capture() = c; });
    }
    for (const auto& c : snapshot.channels()) {
        make([&](v1::Event& e) { *e.mutable_channel() = c; });
    }
    for (const auto& s : snapshot.sinks()) {
        make([&](v1::Event& e) { *e.mutable_sink() = s; });
    }
    return out;
}

// The session sits on the heap so the pointer captured by the thread stays valid, and it is in
// place before the thread starts. If the start fails, thread_ is not joinable and stop() simply
// returns the session.
Drainer::Drainer(Session session, const common::JThreadStart& start)
    : session_(std::make_unique<Session>(std::move(session))) {
    if (const auto noThread = common::threadStartFailure([&] {
            thread_ = common::startJThread(start, [s = session_.get()](std::stop_token stop) {
                const Context ctx(stop);
                auto& queue = s->Events();
                v1::Event event;
                // A stop request reaches pop through ctx and ends the loop, as does the end of the
                // stream; in the latter case the session waits here until stop() collects it.
                while (queue.pop(event, ctx) == Take::Value) {
                    s->Apply(event);
                }
            });
        })) {
        error_ = Error::text("the thread that follows the daemon's events could not start: " + *noThread);
    }
}

// Joins before the members are destroyed, because the thread uses session_. After stop() there is
// nothing left to join.
Drainer::~Drainer() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

// The join must come before the move, or the thread could still be applying an event to the
// session being handed over. Call it once: the move leaves an emptied session behind.
Session Drainer::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    return std::move(*session_);
}

} // namespace corvane::tools::session

/*
 * Answers a corv client over gRPC from data a test has scripted, and records what the client asked
 * for. A test sets the answers first, runs corv with the words from at(), then reads the records
 * back. The Control and Bulk services keep no data of their own: they reach into the daemon that
 * owns them, under its mutex. Events scripted for a write are folded into the state and appended
 * for the watchers, so GetState and WatchEvents tell the same story.
 */
#pragma once

// An in-process fake daemon for the set, stop and listen tests: Control (state, events, parameter
// writes, channel and capture removal) and Bulk (one audio stream) on a Unix socket in a fresh
// temporary directory. Tests script its state and its answers.

#include "FakeServer.hpp"

#include <corvane/v1/bulk.grpc.pb.h>
#include <corvane/v1/control.grpc.pb.h>

#include <grpcpp/grpcpp.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::tools::testing {

namespace fv1 = corvane::v1;

// Handlers run on gRPC's threads while the test scripts and reads from its own, so the scripted
// answers and records are touched only under mu_ once serving has begun. The accessors return
// copies for the same reason.
class SetFakeDaemon : public FakeServer {
public:
    // What one WriteParams call answers: its summary, and the events the daemon then publishes
    // (each caused by the writing client).
    struct WriteAnswer {
        // Sent to the client as it stands; the counts are not checked against the writes that
        // arrived.
        fv1::WriteSummary summary;
        // WriteParams overwrites the client id and kind of the cause in each event, so a script
        // need not fill them in.
        std::vector<fv1::Event> events;
    };
    using WriteScript = std::function<WriteAnswer(const std::vector<fv1::ParamWrite>&)>;

    explicit SetFakeDaemon(fv1::GetStateResponse state) : control_(*this), bulk_(*this) {
        state_ = std::move(state);
        // Serving starts last, because a client may call as soon as the socket is open and the
        // state must be in place by then.
        startServing({&control_, &bulk_});
    }
    // Serving must stop here and not be left to the base class, whose destructor runs after the
    // services and the data they use are gone.
    ~SetFakeDaemon() { stopServing(); }

    // The script applies to later WriteParams calls and replaces any earlier one. It runs on a
    // gRPC thread, so whatever it captures must outlive the calls.
    void onWrites(WriteScript script) {
        std::lock_guard lock(mu_);
        script_ = std::move(script);
    }
    // Removing this id fails with the code.
    void failDestroy(const std::string& id, const std::string& code) {
        std::lock_guard lock(mu_);
        // The entry stays, so every further try on this id fails too; a second code for the same
        // id replaces the first.
        destroyFailures_[id] = code;
    }
    // The audio stream: its descriptor and the frames it sends before it ends (or hangs while the
    // client reads, when hold is set).
    void audio(fv1::StreamDescriptor descriptor, std::vector<fv1::Frame> frames, bool hold) {
        std::lock_guard lock(mu_);
        descriptor_ = std::move(descriptor);
        frames_ = std::move(frames);
        holdStream_ = hold;
    }

    // One inner list per WriteParams call, so the grouping can be checked: a call with two writes
    // followed by a call with one gives lists of sizes 2 and 1.
    std::vector<std::vector<fv1::ParamWrite>> writes() const {
        std::lock_guard lock(mu_);
        return writes_;
    }
    // Ids in the order they were removed; a removal refused through failDestroy is not among them.
    std::vector<std::string> destroyed() const {
        std::lock_guard lock(mu_);
        return destroyed_;
    }
    std::vector<fv1::SubscribeRequest> subscriptions() const {
        std::lock_guard lock(mu_);
        return subscriptions_;
    }
    fv1::GetStateResponse state() const {
        std::lock_guard lock(mu_);
        return state_;
    }

    // A confirming event body for a channel, capture or sink, folded into the fake's own state.
    static fv1::Event channelEvent(const fv1::Channel& ch) {
        // This only builds the event; the state changes when it is published. Publishing replaces
        // the whole stored channel, so pass a complete one, not just the fields that changed.
        fv1::Event e;
        *e.mutable_channel() = ch;
        return e;
    }
    static fv1::Event captureEvent(const fv1::Capture& cap) {
        fv1::Event e;
        *e.mutable_capture() = cap;
        return e;
    }
    // The tag tells the client which of its writes was refused. Publishing this event alters no
    // channel, capture or sink.
    static fv1::Event rejected(uint64_t tag, const std::string& code, const std::string& message) {
        fv1::Event e;
        e.mutable_write_rejected()->set_tag(tag);
        e.mutable_write_rejected()->mutable_error()->set_code(code);
        e.mutable_write_rejected()->mutable_error()->set_message(message);
        return e;
    }

private:
    // Overwrites the item with the same key where it stands, or adds v at the end when there is
    // none. With keys a, b in the list, a new b keeps second place and a c becomes third.
    template <class T>
    static void replace(google::protobuf::RepeatedPtrField<T>& list, const T& v, auto key) {
        for (T& item : list) {
            if (key(item) == key(v)) {
                item = v;
                return;
            }
        }
        *list.Add() = v;
    }
    // Removes the first item with this id and returns at once, so the loop never goes on over
    // shifted indexes. An unknown id leaves the list as it was.
    template <class T>
    static void erase(google::protobuf::RepeatedPtrField<T>& list, const std::string& id, auto key) {
        for (int i = 0; i < list.size(); ++i) {
            if (key(list.Get(i)) == id) {
                list.DeleteSubrange(i, 1);
                return;
            }
        }
    }
    // The caller must hold mu_. The state is updated before the event is moved into the log, since
    // the event must not be read after that.
    void publishLocked(fv1::Event e) {
        if (e.has_channel()) {
            replace(*state_.mutable_channels(), e.channel(),
                    [](const fv1::Channel& c) { return c.channel_id(); });
        } else if (e.has_capture()) {
            replace(*state_.mutable_captures(), e.capture(),
                    [](const fv1::Capture& c) { return c.capture_id(); });
        } else if (e.has_sink()) {
            replace(*state_.mutable_sinks(), e.sink(), [](const fv1::Sink& s) { return s.sink_id(); });
        }
        appendLocked(std::move(e));
        // Read after the append, so that the snapshot carries the sequence as the append left it.
        state_.set_event_seq(seq_);
    }

    struct Control : fv1::Control::Service {
        explicit Control(SetFakeDaemon& d) : d(d) {}
        grpc::Status GetState(grpc::ServerContext*, const fv1::GetStateRequest*,
                              fv1::GetStateResponse* out) override {
            std::lock_guard lock(d.mu_);
            *out = d.state_;
            return grpc::Status::OK;
        }
        grpc::Status WatchEvents(grpc::ServerContext* ctx, const fv1::EventScope* scope,
                                 grpc::ServerWriter<fv1::Event>* w) override {
            std::unique_lock lock(d.mu_);
            return d.replayEvents(lock, ctx, *scope, w);
        }
        grpc::Status WriteParams(grpc::ServerContext* ctx, grpc::ServerReader<fv1::ParamWrite>* r,
                                 fv1::WriteSummary* out) override {
            std::vector<fv1::ParamWrite> writes;
            fv1::ParamWrite w;
            // Reads until the client has finished sending, so one call is recorded and answered as
            // one batch.
            while (r->Read(&w)) {
                writes.push_back(w);
            }
            WriteScript script;
            {
                // The batch is recorded and the script copied under the lock, but the script runs
                // outside it. It may therefore call state() or writes(), which lock mu_
                // themselves, and it already sees this batch.
                std::lock_guard lock(d.mu_);
                d.writes_.push_back(writes);
                script = d.script_;
            }
            WriteAnswer a;
            if (script) {
                a = script(writes);
            } else {
                // Without a script every write counts as applied, but no event follows: three
                // writes give 3 received and 3 applied, and the state stays the same.
                a.summary.set_writes_received(writes.size());
                a.summary.set_writes_applied(writes.size());
            }
            *out = a.summary;
            std::lock_guard lock(d.mu_);
            // All the events go out under one hold of the lock and before the call returns. They
            // carry the caller's own client id, so the client can tell them from changes made by
            // others.
            for (fv1::Event& e : a.events) {
                e.mutable_caused_by()->set_client_id(callerOf(ctx).client_id());
                e.mutable_caused_by()->set_kind("cli");
                d.publishLocked(e);
            }
            return grpc::Status::OK;
        }
        grpc::Status DestroyChannel(grpc::ServerContext* ctx, const fv1::DestroyChannelRequest* req,
                                    fv1::Empty*) override {
            return destroy(ctx, req->channel_id(), true);
        }
        grpc::Status DestroyCapture(grpc::ServerContext* ctx, const fv1::DestroyCaptureRequest* req,
                                    fv1::Empty*) override {
            return destroy(ctx, req->capture_id(), false);
        }
        // Shared by both removals. A scripted failure is checked first, so a refused id is neither
        // recorded nor removed.
        grpc::Status destroy(grpc::ServerContext* ctx, const std::string& id, bool channel) {
            std::lock_guard lock(d.mu_);
            if (auto it = d.destroyFailures_.find(id); it != d.destroyFailures_.end()) {
                return daemonRefusal(ctx, it->second, "no such object", id, grpc::StatusCode::NOT_FOUND);
            }
            // An id that is not in the state is still recorded and answered with OK. No event is
            // published for a removal, and removing a capture leaves its channels in the state.
            d.destroyed_.push_back(id);
            if (channel) {
                erase(*d.state_.mutable_channels(), id, [](const fv1::Channel& c) { return c.channel_id(); });
            } else {
                erase(*d.state_.mutable_captures(), id, [](const fv1::Capture& c) { return c.capture_id(); });
            }
            return grpc::Status::OK;
        }
        SetFakeDaemon& d;
    };

    struct Bulk : fv1::Bulk::Service {
        explicit Bulk(SetFakeDaemon& d) : d(d) {}
        grpc::Status Subscribe(grpc::ServerContext*, const fv1::SubscribeRequest* req,
                               fv1::StreamDescriptor* out) override {
            std::lock_guard lock(d.mu_);
            d.subscriptions_.push_back(*req);
            *out = d.descriptor_;
            return grpc::Status::OK;
        }
        grpc::Status Stream(grpc::ServerContext* ctx, const fv1::StreamRef*,
                            grpc::ServerWriter<fv1::Frame>* w) override {
            // The frames are copied so that mu_ is not held during Write, which can block on a
            // slow reader. The stream reference is ignored: each stream sends the same frames.
            std::vector<fv1::Frame> frames;
            bool hold = false;
            {
                std::lock_guard lock(d.mu_);
                frames = d.frames_;
                hold = d.holdStream_;
            }
            for (const fv1::Frame& f : frames) {
                // A client that leaves early is an ordinary end of the stream, not an error.
                if (ctx->IsCancelled() || !w->Write(f)) {
                    return grpc::Status::OK;
                }
            }
            if (hold) {
                std::unique_lock lock(d.mu_);
                // The condition is never met, so no change to the daemon's data ends this wait.
                d.waitFor(lock, ctx, [] { return false; });
            }
            return grpc::Status::OK;
        }
        grpc::Status Unsubscribe(grpc::ServerContext*, const fv1::StreamRef*, fv1::Empty*) override {
            return grpc::Status::OK;
        }
        SetFakeDaemon& d;
    };

    fv1::GetStateResponse state_;
    WriteScript script_;
    std::map<std::string, std::string> destroyFailures_;
    std::vector<std::vector<fv1::ParamWrite>> writes_;
    std::vector<std::string> destroyed_;
    std::vector<fv1::SubscribeRequest> subscriptions_;
    fv1::StreamDescriptor descriptor_;
    std::vector<fv1::Frame> frames_;
    bool holdStream_ = false;
    // Declared after the data they use, so the services are destroyed before it.
    Control control_;
    Bulk bulk_;
};

// The run's words with the fake's socket.
inline std::vector<std::string> at(const SetFakeDaemon& d, std::vector<std::string> args) {
    // The socket goes after the test's own words: "stop" becomes "stop --socket" and the path.
    args.insert(args.end(), {"--socket", d.socketPath()});
    return args;
}
// Nothing listens here: a run that dialled would end with status 3.
inline const char* const kNowhere = "/tmp/corv-nothing-here.sock";
// The pointer only selects this overload and its value is not used; the socket is always kNowhere.
inline std::vector<std::string> at(const char*, std::vector<std::string> args) {
    args.insert(args.end(), {"--socket", kNowhere});
    return args;
}

} // namespace corvane::tools::testing

/*
 * Answers a client over a real gRPC socket from one picture of the daemon, which the test's thread
 * and the server's handler threads share under mu_. The nested services reach that picture through
 * a back pointer. A call that changes something is logged, may be refused by a hook, builds its
 * answer and passes an event to emitLocked, which folds it into the state and queues it for
 * WatchEvents. Tests set hooks and fixtures first, run the client, then read the copies the
 * accessors return.
 */
#pragma once

// An in-process fake of the daemon's Control, Telemetry, Bulk, Jobs, Decoders and Resources services
// for the tuning session's and the background-work commands' tests: a state the test fills, events it
// emits, and hooks that decide how calls are answered.

#include "FakeServer.hpp"

#include <corvane/v1/ai.grpc.pb.h>
#include <corvane/v1/bulk.grpc.pb.h>
#include <corvane/v1/control.grpc.pb.h>
#include <corvane/v1/decode.grpc.pb.h>
#include <corvane/v1/jobs.grpc.pb.h>
#include <corvane/v1/telemetry.grpc.pb.h>

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::tools::testing {

namespace tv1 = corvane::v1;

// How the fake answers one parameter write.
struct WriteAnswer {
    // Apply changes the target and sends its new state as an event; Reject sends a write_rejected
    // event with the code and message below. Refuse and Ignore share one path in WriteParams: the
    // write is recorded and then dropped without an event.
    enum Kind { Apply, Reject, Refuse, Ignore } kind = Apply;
    std::string code;    // for Reject
    std::string message; // for Reject
};

// The hooks are plain members assigned without the lock, so set them before the client makes calls
// that read them. mu_ is not recursive: a hook runs with it held and must not call a member that
// locks it again, such as emit, edit, state or count.
class TuneFake : public FakeServer {
public:
    // Hooks run under the fake's lock; they may edit state through the fake's helpers given.
    std::function<std::optional<grpc::Status>(grpc::ServerContext*, const tv1::CreateCaptureRequest&)>
        onCreateCapture;
    // A returned status ends the call before a sink is made, so no id is used up and no event goes
    // out; an empty optional lets the call go on.
    std::function<std::optional<grpc::Status>(grpc::ServerContext*, const tv1::AttachSinkRequest&)>
        onAttachSink;
    // Asked once for each write, in the order of the stream; without it every write is treated as
    // Apply.
    std::function<WriteAnswer(const tv1::ParamWrite&)> onWrite;
    // StartJob: a status refuses it; otherwise the job (already filed, RUNNING, "starting") may be
    // edited before it is answered.
    std::function<std::optional<grpc::Status>(grpc::ServerContext*, const tv1::StartJobRequest&, tv1::Job&)>
        onStartJob;
    // GetJob: the job as the test wants it read (the filed one is passed); may refuse.
    std::function<std::optional<grpc::Status>(grpc::ServerContext*, tv1::Job&)> onGetJob;
    // GetScan: the scan of an id, or a refusal (NOT_FOUND without it).
    std::function<grpc::Status(const std::string& scanID, tv1::Scan&)> onGetScan;
    // QueryRecords: the page for a query (empty pages without it).
    std::function<tv1::RecordPage(const tv1::RecordQuery&)> onQueryRecords;
    // SetFeatureModel: a status refuses it; otherwise the choice replaces the feature's in aiState.
    std::function<std::optional<grpc::Status>(grpc::ServerContext*, const tv1::FeatureModel&)> onSetFeatureModel;

    // Every unary Control call and every parameter stream is answered this long after it arrived,
    // outside the fake's lock: a slow daemon that still streams its events.
    std::atomic<int64_t> answerAfterMs{0};

    TuneFake() {
        // Numbering starts at 10, so the snapshot of a fresh fake says 10 and the first event is
        // 11. A client that watches from its snapshot's number therefore gets that first event.
        seq_ = 10;
        state_.set_event_seq(seq_);
        control_.fake = this;
        telemetry_.fake = this;
        bulk_.fake = this;
        jobs_.fake = this;
        decoders_.fake = this;
        resources_.fake = this;
        credentials_.fake = this;
        // Must come last: a handler may run as soon as the server is up, and it goes through the
        // back pointers set above.
        startServing({&control_, &telemetry_, &bulk_, &jobs_, &decoders_, &resources_, &credentials_});
    }
    // Leaving this to the base destructor would be too late, because the services and the state
    // declared here are destroyed before it runs.
    ~TuneFake() { stopServing(); }
    TuneFake(const TuneFake&) = delete;
    TuneFake& operator=(const TuneFake&) = delete;

    // Edits the state (no event); for fixtures before the client connects.
    void edit(const std::function<void(tv1::GetStateResponse&)>& fn) {
        std::lock_guard lock(mu_);
        // fn works on the live state. Nothing is numbered or sent, so a client that has already
        // taken its snapshot does not hear of the change.
        fn(state_);
    }
    // Returns a copy made under the lock, so a test can go through it while handlers keep changing
    // the original.
    tv1::GetStateResponse state() const {
        std::lock_guard lock(mu_);
        return state_;
    }
    // Folds the event into the state, numbers it and sends it to every watcher.
    void emit(tv1::Event e) {
        {
            std::lock_guard lock(mu_);
            emitLocked(std::move(e));
        }
        cv_.notify_all();
    }
    // Messages are kept for good and each subscription starts from the first one, so a message
    // sent before the client subscribes still reaches it, provided that the subscription asks for
    // its type.
    void telemetry(const tv1::TelemetryMsg& m) {
        {
            std::lock_guard lock(mu_);
            telemetry_.sent.push_back(m);
        }
        cv_.notify_all();
    }
    // The FFT rows every new subscription receives, and the format it is described with.
    void fftRows(std::vector<std::string> payloads, tv1::FftBinFormat format) {
        std::lock_guard lock(mu_);
        // Stream copies the rows when it opens, so a stream that is already open keeps the old
        // ones.
        bulk_.rows = std::move(payloads);
        bulk_.format = format;
    }

    // Entries stand in the order in which the handlers took the lock. They are added before any
    // hook or lookup decides, so refused calls are listed too.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    // Compares whole log entries. Some handlers add an id to the name, so with the entry
    // "DetachSink snk_new3" a count of "DetachSink" gives 0; pass the id as well, or use
    // deadlines(), which goes by the bare name.
    size_t count(const std::string& method) const {
        std::lock_guard lock(mu_);
        size_t n = 0;
        for (const auto& c : calls_) {
            n += c == method;
        }
        return n;
    }
    // Holds each write received, whatever onWrite answered.
    std::vector<tv1::ParamWrite> writes() const {
        std::lock_guard lock(mu_);
        return writes_;
    }
    // Requests are kept before onCreateCapture is asked, so those it refuses are here too.
    std::vector<tv1::CreateCaptureRequest> captureRequests() const {
        std::lock_guard lock(mu_);
        return captureRequests_;
    }
    // Includes requests refused because their capture is not in the state.
    std::vector<tv1::CreateChannelRequest> channelRequests() const {
        std::lock_guard lock(mu_);
        return channelRequests_;
    }

    // Files a job (replacing one of the same id) and announces it with a job event.
    void job(const tv1::Job& j) {
        tv1::Event e;
        *e.mutable_job() = j;
        {
            std::lock_guard lock(mu_);
            // Filing and announcing happen under one hold of the lock, so a client that hears the
            // event and asks GetJob at once finds the job just announced.
            fileJobLocked(j);
            emitLocked(std::move(e));
        }
        cv_.notify_all();
    }
    // Files a job without an event.
    void fileJob(const tv1::Job& j) {
        std::lock_guard lock(mu_);
        fileJobLocked(j);
    }
    std::vector<tv1::Job> jobs() const {
        std::lock_guard lock(mu_);
        return jobList_;
    }
    // Includes the starts that onStartJob refused.
    std::vector<tv1::StartJobRequest> jobStarts() const {
        std::lock_guard lock(mu_);
        return jobStarts_;
    }
    std::vector<tv1::RecordQuery> queries() const {
        std::lock_guard lock(mu_);
        return queries_;
    }
    // What ListDecoders answers.
    void decoders(tv1::ListDecodersResponse r) {
        std::lock_guard lock(mu_);
        decoderList_ = std::move(r);
    }
    // Where ResolveLocalPath says every recording lies; empty: NOT_FOUND.
    void recordingDir(std::string dir) {
        std::lock_guard lock(mu_);
        recordingDir_ = std::move(dir);
    }
    // What SubscribeRecords sends each subscriber before it waits for the subscriber to go.
    void recordFeed(std::vector<tv1::DecodeRecord> records) {
        // Each subscription copies the feed as it opens; records set later do not reach
        // subscribers already connected.
        std::lock_guard lock(mu_);
        recordFeed_ = std::move(records);
    }
    std::vector<tv1::RecordSubscription> subscriptions() const {
        std::lock_guard lock(mu_);
        return subscriptions_;
    }
    // The recordings store: ListResources filters it by metadata, GetResource and DeleteResource
    // find an entry by its uri (a delete takes it out unless onDelete answers first).
    void recordings(std::vector<tv1::Resource> list) {
        std::lock_guard lock(mu_);
        recordingList_ = std::move(list);
    }
    // Any status it returns ends the call, OK included: an OK answers the delete as done while the
    // entry stays in the list. It is asked before the uri is looked up, so it also sees unknown
    // ones.
    std::function<std::optional<grpc::Status>(grpc::ServerContext*, const std::string& uri)> onDelete;
    // StartPlayback and SetPlaybackPaused: a status refuses the call. Every start is kept.
    std::function<std::optional<grpc::Status>(grpc::ServerContext*, const tv1::StartPlaybackRequest&)>
        onStartPlayback;
    // Serves both directions; the request's paused() tells a pause from a resume.
    std::function<std::optional<grpc::Status>(grpc::ServerContext*, const tv1::SetPlaybackPausedRequest&)>
        onPausePlayback;
    std::vector<tv1::StartPlaybackRequest> playbackStarts() const {
        std::lock_guard lock(mu_);
        return playbackStarts_;
    }
    // ResolveLocalPath of one uri: its path, or none for NOT_FOUND; without it, recordingDir's.
    std::function<std::optional<std::string>(const std::string& uri)> onResolve;

    // What GetAIState answers; SetFeatureModel edits its features.
    void aiState(tv1::AIState s) {
        std::lock_guard lock(mu_);
        aiState_ = std::move(s);
    }
    tv1::AIState aiState() const {
        std::lock_guard lock(mu_);
        return aiState_;
    }
    // Every SetFeatureModel received, refused ones too.
    std::vector<tv1::FeatureModel> modelWrites() const {
        std::lock_guard lock(mu_);
        return modelWrites_;
    }

    // Whether each call of the method came with a deadline, in arrival order (the calls that make,
    // end or start something: captures, channels, sinks, playbacks and jobs).
    std::vector<bool> deadlines(const std::string& method) const {
        // Gives one flag per call: a method called first with a deadline and then without one
        // yields true, false. A method that was not called, or that does not note its deadline,
        // yields an empty list.
        std::lock_guard lock(mu_);
        std::vector<bool> out;
        for (const auto& [name, bounded] : deadlines_) {
            if (name == method) {
                out.push_back(bounded);
            }
        }
        return out;
    }

    // Adds a capture to the state and announces it, as another client's CreateCapture would.
    void addCapture(tv1::Capture c, const std::string& byKind = "app") {
        // The event is attributed to a fixed client id, so it does not look like the doing of the
        // client under test unless that client uses the same id.
        tv1::Event e;
        e.mutable_caused_by()->set_client_id("app_other");
        e.mutable_caused_by()->set_kind(byKind);
        *e.mutable_capture() = std::move(c);
        // The capture needs a non-zero state: emitLocked reads state 0 as gone and would leave it
        // out of the list, though the event would still be sent.
        emit(std::move(e));
    }

private:
    // Under mu_.
    void noteDeadline(const char* method, const grpc::ServerContext* ctx) {
        // gRPC reports a call without a deadline as the latest time the clock can express, so
        // anything else means that the client set one.
        deadlines_.emplace_back(method, ctx->deadline() != std::chrono::system_clock::time_point::max());
    }
    // Call this before taking mu_. Sleeping with the lock held would stall the event streams and
    // the test's own accessors as well as the one answer that is meant to be late.
    void holdAnswer() const {
        // The value is read once, so a test that changes it meanwhile cannot make the check and
        // the sleep disagree.
        if (const int64_t ms = answerAfterMs.load(); ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
    // Called with mu_ held. A job that is already known is replaced where it stands, so the list
    // keeps the order of first filing: filing A, B and then a newer A leaves A, B.
    void fileJobLocked(const tv1::Job& j) {
        for (auto& old : jobList_) {
            if (old.job_id() == j.job_id()) {
                old = j;
                return;
            }
        }
        jobList_.push_back(j);
    }
    // Called with mu_ held. The pointer leads into a vector, so it is good only until the lock
    // goes or a new job is filed.
    tv1::Job* findJob(const std::string& id) {
        for (auto& j : jobList_) {
            if (j.job_id() == id) {
                return &j;
            }
        }
        return nullptr;
    }
    // Called with mu_ held. Folding, numbering and updating event_seq are one step under the lock,
    // so a snapshot with event_seq 11 already contains what event 11 did, and a watch from 11
    // neither repeats nor misses a change.
    void emitLocked(tv1::Event e) {
        // One routine serves the three lists; id picks the key that identifies an item. State 0
        // stands for an item that is gone: a known one is taken out, an unknown one is not added.
        // Any other state replaces the entry or appends it.
        auto upsert = [](auto* list, const auto& item, auto id) {
            for (int i = 0; i < list->size(); ++i) {
                if (id(list->Get(i)) == id(item)) {
                    if (item.state() == 0) {
                        list->DeleteSubrange(i, 1);
                    } else {
                        *list->Mutable(i) = item;
                    }
                    // Stops at the first match; after DeleteSubrange the later items have moved
                    // down, so the loop must not simply go on.
                    return;
                }
            }
            if (item.state() != 0) {
                *list->Add() = item;
            }
        };
        // Other events, such as those for jobs, playbacks and rejected writes, touch no list here
        // and are only queued.
        if (e.has_capture()) {
            upsert(state_.mutable_captures(), e.capture(),
                   [](const tv1::Capture& c) { return c.capture_id(); });
        } else if (e.has_channel()) {
            upsert(state_.mutable_channels(), e.channel(),
                   [](const tv1::Channel& c) { return c.channel_id(); });
        } else if (e.has_sink()) {
            upsert(state_.mutable_sinks(), e.sink(), [](const tv1::Sink& s) { return s.sink_id(); });
        }
        // The event is moved away here, so the folding above has to come first. appendLocked
        // raises seq_, and the next line copies the new number into the snapshot.
        appendLocked(std::move(e));
        state_.set_event_seq(seq_);
    }
    // Called with mu_ held. Points into the live state, so a change made through it takes effect
    // directly. The pointer is dead once an event has removed the capture.
    tv1::Capture* findCapture(const std::string& id) {
        for (auto& c : *state_.mutable_captures()) {
            if (c.capture_id() == id) {
                return &c;
            }
        }
        return nullptr;
    }
    // Same terms as findCapture: mu_ held, live entry, null when the id is unknown.
    tv1::Channel* findChannel(const std::string& id) {
        for (auto& c : *state_.mutable_channels()) {
            if (c.channel_id() == id) {
                return &c;
            }
        }
        return nullptr;
    }
    // gRPC runs these handlers on its own threads, several at a time, so each does its work on the
    // fake's state under mu_. Those that make or end something name the caller in the event's
    // caused_by, which lets a client tell its own changes from others'.
    struct ControlService : tv1::Control::Service {
        TuneFake* fake = nullptr;
        grpc::Status GetState(grpc::ServerContext*, const tv1::GetStateRequest*,
                              tv1::GetStateResponse* out) override {
            std::lock_guard lock(fake->mu_);
            fake->calls_.push_back("GetState");
            *out = fake->state_;
            return grpc::Status::OK;
        }
        grpc::Status WatchEvents(grpc::ServerContext* ctx, const tv1::EventScope* scope,
                                 grpc::ServerWriter<tv1::Event>* w) override {
            // A unique_lock is needed because replayEvents lets go of it while it waits and while
            // it writes. The handler stays here for as long as the stream is open.
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("WatchEvents");
            return fake->replayEvents(lock, ctx, *scope, w);
        }
        grpc::Status CreateCapture(grpc::ServerContext* ctx, const tv1::CreateCaptureRequest* req,
                                   tv1::Capture* out) override {
            fake->holdAnswer();
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("CreateCapture");
            fake->noteDeadline("CreateCapture", ctx);
            fake->captureRequests_.push_back(*req);
            if (fake->onCreateCapture) {
                if (auto st = fake->onCreateCapture(ctx, *req)) {
                    return *st;
                }
            }
            // One counter numbers everything the fake makes, whatever its kind: on a fresh fake a
            // capture, a channel and a sink made in turn become cap_new1, chn_new2 and snk_new3. A
            // refused request does not raise it.
            out->set_capture_id("cap_new" + std::to_string(++fake->made_));
            out->set_device_id(req->device_id());
            out->set_center_hz(req->center_hz());
            // A request that leaves the rate at 0 is answered with 2,400,000, so the capture still
            // has a rate to calculate with.
            out->set_sample_rate(req->sample_rate() != 0 ? req->sample_rate() : 2'400'000);
            // Must be set before the event is built, since an item with state 0 would not be added
            // to the snapshot.
            out->set_state(tv1::CAPTURE_ACTIVE);
            tv1::Event e;
            *e.mutable_caused_by() = callerOf(ctx);
            *e.mutable_capture() = *out;
            // The event is queued before the reply goes out, so the client may hear of its own
            // capture on the event stream before its call returns.
            fake->emitLocked(std::move(e));
            fake->cv_.notify_all();
            return grpc::Status::OK;
        }
        grpc::Status CreateChannel(grpc::ServerContext* ctx, const tv1::CreateChannelRequest* req,
                                   tv1::Channel* out) override {
            fake->holdAnswer();
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("CreateChannel");
            fake->noteDeadline("CreateChannel", ctx);
            fake->channelRequests_.push_back(*req);
            // The capture has to be in the state already, put there by edit, addCapture or an
            // earlier CreateCapture. The refusal uses the default status, FAILED_PRECONDITION.
            if (fake->findCapture(req->capture_id()) == nullptr) {
                return daemonRefusal(ctx, "CAPTURE_NOT_FOUND", "no such capture", req->capture_id());
            }
            out->set_channel_id("chn_new" + std::to_string(++fake->made_));
            out->set_capture_id(req->capture_id());
            out->set_offset_hz(req->offset_hz());
            out->set_bandwidth_hz(req->bandwidth_hz());
            out->set_mode(req->mode());
            out->set_persistent(req->persistent());
            // The channel starts with NaN for its level until a WriteParams call sets a number.
            // NaN is unequal even to itself, so a reader has to test it with isnan.
            out->set_squelch_db(std::nan(""));
            out->set_state(tv1::CHANNEL_ACTIVE);
            *out->mutable_owner() = callerOf(ctx);
            tv1::Event e;
            *e.mutable_caused_by() = callerOf(ctx);
            *e.mutable_channel() = *out;
            fake->emitLocked(std::move(e));
            fake->cv_.notify_all();
            return grpc::Status::OK;
        }
        grpc::Status DestroyChannel(grpc::ServerContext* ctx, const tv1::DestroyChannelRequest* req,
                                    tv1::Empty*) override {
            fake->holdAnswer();
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("DestroyChannel");
            fake->noteDeadline("DestroyChannel", ctx);
            tv1::Channel* ch = fake->findChannel(req->channel_id());
            if (ch == nullptr) {
                return daemonRefusal(ctx, "CHANNEL_NOT_FOUND", "no such channel", req->channel_id());
            }
            // The event does the removing: it carries a copy of the channel with its state
            // cleared, and emitLocked takes the entry out on seeing that. The copy must be made
            // first, because ch points at the entry being deleted.
            tv1::Event e;
            *e.mutable_caused_by() = callerOf(ctx);
            *e.mutable_channel() = *ch;
            e.mutable_channel()->set_state(tv1::CHANNEL_STATE_UNSPECIFIED);
            fake->emitLocked(std::move(e));
            fake->cv_.notify_all();
            return grpc::Status::OK;
        }
        grpc::Status DestroyCapture(grpc::ServerContext* ctx, const tv1::DestroyCaptureRequest* req,
                                    tv1::Empty*) override {
            fake->holdAnswer();
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("DestroyCapture");
            fake->noteDeadline("DestroyCapture", ctx);
            tv1::Capture* c = fake->findCapture(req->capture_id());
            if (c == nullptr) {
                return daemonRefusal(ctx, "CAPTURE_NOT_FOUND", "no such capture", req->capture_id());
            }
            tv1::Event e;
            *e.mutable_caused_by() = callerOf(ctx);
            *e.mutable_capture() = *c;
            // Clearing the state marks the capture as gone. Only the capture leaves the snapshot;
            // channels that name it stay listed until they are destroyed themselves.
            e.mutable_capture()->set_state(tv1::CAPTURE_STATE_UNSPECIFIED);
            fake->emitLocked(std::move(e));
            fake->cv_.notify_all();
            return grpc::Status::OK;
        }
        grpc::Status AttachSink(grpc::ServerContext* ctx, const tv1::AttachSinkRequest* req,
                                tv1::Sink* out) override {
            fake->holdAnswer();
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("AttachSink");
            fake->noteDeadline("AttachSink", ctx);
            // A refused attach is still in the call log and in deadlines(), but leaves the sinks
            // as they were.
            if (fake->onAttachSink) {
                if (auto st = fake->onAttachSink(ctx, *req)) {
                    return *st;
                }
            }
            *out = req->sink();
            // These fields are set after the copy of the request's sink, so an id, channel or
            // state that the client put into it is overwritten.
            out->set_sink_id("snk_new" + std::to_string(++fake->made_));
            out->set_channel_id(req->channel_id());
            out->set_state(tv1::SINK_ACTIVE);
            tv1::Event e;
            *e.mutable_caused_by() = callerOf(ctx);
            *e.mutable_sink() = *out;
            fake->emitLocked(std::move(e));
            fake->cv_.notify_all();
            return grpc::Status::OK;
        }
        grpc::Status DetachSink(grpc::ServerContext* ctx, const tv1::DetachSinkRequest* req,
                                tv1::Empty*) override {
            fake->holdAnswer();
            std::unique_lock lock(fake->mu_);
            // The sink id is part of the entry, so a test can check which sink was let go and in
            // what order.
            fake->calls_.push_back("DetachSink " + req->sink_id());
            fake->noteDeadline("DetachSink", ctx);
            for (const auto& s : fake->state_.sinks()) {
                if (s.sink_id() == req->sink_id()) {
                    tv1::Event e;
                    *e.mutable_caused_by() = callerOf(ctx);
                    *e.mutable_sink() = s;
                    e.mutable_sink()->set_state(tv1::SINK_STATE_UNSPECIFIED);
                    // Deletes the entry that the loop stands on, which leaves s dangling and the
                    // iteration invalid, hence the return just below.
                    fake->emitLocked(std::move(e));
                    fake->cv_.notify_all();
                    return grpc::Status::OK;
                }
            }
            return daemonRefusal(ctx, "SINK_NOT_FOUND", "no such sink", req->sink_id());
        }
        grpc::Status StartPlayback(grpc::ServerContext* ctx, const tv1::StartPlaybackRequest* req,
                                   tv1::Playback* out) override {
            fake->holdAnswer();
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("StartPlayback " + req->resource_uri());
            fake->noteDeadline("StartPlayback", ctx);
            fake->playbackStarts_.push_back(*req);
            if (fake->onStartPlayback) {
                if (auto st = fake->onStartPlayback(ctx, *req)) {
                    return *st;
                }
            }
            // Shares the counter with the other ids, so the number in a playback id is not the
            // number of playbacks.
            out->set_playback_id("pb_" + std::to_string(++fake->made_));
            out->set_resource_uri(req->resource_uri());
            out->set_sample_rate(48'000);
            // At 48,000 samples a second this makes each playback two seconds long.
            out->set_samples(96'000);
            // Presence is tested and not the value, so a volume of 0 in the request stays 0, and
            // only a request without one gets 1.0.
            out->set_volume(req->has_volume() ? req->volume() : 1.0);
            *out->mutable_created_by() = callerOf(ctx);
            out->set_state(tv1::PLAYBACK_PLAYING);
            tv1::Event e;
            *e.mutable_caused_by() = callerOf(ctx);
            *e.mutable_playback() = *out;
            fake->emitLocked(std::move(e));
            fake->cv_.notify_all();
            return grpc::Status::OK;
        }
        grpc::Status StopPlayback(grpc::ServerContext* ctx, const tv1::StopPlaybackRequest* req,
                                  tv1::Empty*) override {
            fake->holdAnswer();
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("StopPlayback " + req->playback_id());
            fake->noteDeadline("StopPlayback", ctx);
            tv1::Event e;
            *e.mutable_caused_by() = callerOf(ctx);
            // No list of playbacks is kept, so any id is accepted. The event carries the id alone,
            // with the state left at its zero value, as for the other things that end.
            e.mutable_playback()->set_playback_id(req->playback_id());
            fake->emitLocked(std::move(e));
            fake->cv_.notify_all();
            return grpc::Status::OK;
        }
        grpc::Status SetPlaybackPaused(grpc::ServerContext* ctx, const tv1::SetPlaybackPausedRequest* req,
                                       tv1::Playback* out) override {
            fake->holdAnswer();
            std::unique_lock lock(fake->mu_);
            // One call is logged under two names, for example "PausePlayback pb_1" and later
            // "ResumePlayback pb_1", so the log shows the direction without the request.
            fake->calls_.push_back(std::string(req->paused() ? "PausePlayback " : "ResumePlayback ") +
                                   req->playback_id());
            if (fake->onPausePlayback) {
                if (auto st = fake->onPausePlayback(ctx, *req)) {
                    return *st;
                }
            }
            // The answer holds just the id, the pause flag and the state; the uri and volume given
            // at the start are not repeated.
            out->set_playback_id(req->playback_id());
            out->set_paused(req->paused());
            // The state is the same for both directions; paused is the field that tells them
            // apart.
            out->set_state(tv1::PLAYBACK_PLAYING);
            tv1::Event e;
            *e.mutable_caused_by() = callerOf(ctx);
            *e.mutable_playback() = *out;
            fake->emitLocked(std::move(e));
            fake->cv_.notify_all();
            return grpc::Status::OK;
        }
        grpc::Status WriteParams(grpc::ServerContext* ctx, grpc::ServerReader<tv1::ParamWrite>* r,
                                 tv1::WriteSummary* out) override {
            tv1::ParamWrite w;
            std::vector<tv1::ParamWrite> got;
            // Reads the stream to its end before locking, because Read blocks until the client
            // sends or finishes. It follows that no write takes effect, and no event goes out,
            // until the client has closed its side.
            while (r->Read(&w)) {
                got.push_back(w);
            }
            // The delay counts from the end of the stream and not from its first write.
            fake->holdAnswer();
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("WriteParams");
            uint64_t applied = 0;
            for (const auto& pw : got) {
                fake->writes_.push_back(pw);
                // Without a hook the default answer is Apply.
                const WriteAnswer a = fake->onWrite ? fake->onWrite(pw) : WriteAnswer{};
                if (a.kind == WriteAnswer::Reject) {
                    tv1::Event e;
                    *e.mutable_caused_by() = callerOf(ctx);
                    // The tag is handed back so that the client can match the rejection to the
                    // write it sent; the call itself still ends with OK.
                    e.mutable_write_rejected()->set_tag(pw.tag());
                    e.mutable_write_rejected()->mutable_error()->set_code(a.code);
                    e.mutable_write_rejected()->mutable_error()->set_message(a.message);
                    e.mutable_write_rejected()->mutable_error()->set_target(pw.target_id());
                    fake->emitLocked(std::move(e));
                    // A rejection ends only this write. The rest of the stream is handled, and its
                    // changes stand.
                    continue;
                }
                if (a.kind != WriteAnswer::Apply) {
                    continue;
                }
                ++applied;
                tv1::Event e;
                *e.mutable_caused_by() = callerOf(ctx);
                // The target id alone decides what is written: captures are searched first, then
                // channels.
                if (tv1::Capture* c = fake->findCapture(pw.target_id())) {
                    if (pw.has_center_hz()) {
                        c->set_center_hz(pw.center_hz());
                    } else if (pw.has_gain()) {
                        tv1::GainState* g = nullptr;
                        for (auto& s : *c->mutable_gains()) {
                            // Keeps g unless this entry matches, so g ends as the matching entry
                            // or stays null. With the elements A and B and a write for B, it goes
                            // null, then B.
                            g = s.element() == pw.gain().element() ? &s : g;
                        }
                        if (g == nullptr) {
                            // The first write for an element makes its entry; later ones update
                            // it, so each element written this way is listed once.
                            g = c->add_gains();
                            g->set_element(pw.gain().element());
                        }
                        // Each write sets both fields and does not merge with the old ones. A
                        // write with only db 20 gives automatic off and 20; one with only
                        // automatic on gives automatic on and 0.
                        g->set_auto_(pw.gain().has_auto_() && pw.gain().auto_());
                        g->set_db(pw.gain().has_db() ? pw.gain().db() : 0);
                    }
                    *e.mutable_capture() = *c;
                } else if (tv1::Channel* ch = fake->findChannel(pw.target_id())) {
                    // Manual and automatic writes set the same level and differ in the source they
                    // record. A write of any other parameter leaves the channel as it is, yet its
                    // event still goes out.
                    if (pw.has_squelch_db()) {
                        ch->set_squelch_db(pw.squelch_db());
                        ch->set_squelch_source(tv1::SQUELCH_MANUAL);
                    } else if (pw.has_squelch_auto_db()) {
                        ch->set_squelch_db(pw.squelch_auto_db());
                        ch->set_squelch_source(tv1::SQUELCH_AUTO);
                    }
                    *e.mutable_channel() = *ch;
                } else {
                    // An unknown target has nothing to report, so no event is sent.
                    continue;
                }
                // The entry was edited in place above, so folding the event writes the same values
                // again; what it adds is the number and the wake-up. Each write gets its own
                // event, even when several go to one target.
                fake->emitLocked(std::move(e));
            }
            fake->cv_.notify_all();
            // Three writes answered Apply, Reject and Ignore give 3 received and 1 applied, so the
            // client can see the gap even where no event explains it.
            out->set_writes_received(got.size());
            out->set_writes_applied(applied);
            return grpc::Status::OK;
        }
    };

    // Unlike the event log, telemetry has no sequence numbers and no snapshot: a subscription is a
    // walk through sent, filtered by type.
    struct TelemetryService : tv1::Telemetry::Service {
        TuneFake* fake = nullptr;
        // Guarded by the fake's mu_, as are the rows and format of BulkService.
        std::vector<tv1::TelemetryMsg> sent;
        grpc::Status Subscribe(grpc::ServerContext* ctx, const tv1::TelemetrySubscription* sub,
                               grpc::ServerWriter<tv1::TelemetryMsg>* w) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("Telemetry.Subscribe");
            size_t next = 0;
            while (true) {
                // False means that the client has gone or the fake is stopping; either way the
                // stream ends normally.
                if (!fake->waitFor(lock, ctx, [&] { return next < sent.size(); })) {
                    return grpc::Status::OK;
                }
                // A copy is needed: telemetry() may grow the vector, and so move its elements,
                // while the lock is free for Write. The position moves on for unwanted messages
                // too.
                const tv1::TelemetryMsg m = sent[next++];
                // Works out the message's type from the field it carries, with SUB_AUDIBLE for
                // whatever is none of the first four, and looks for it in the subscription. A
                // subscription that lists no types therefore gets nothing.
                const bool wanted = std::find(sub->types().begin(), sub->types().end(),
                                              m.has_capture_level() ? tv1::CAPTURE_LEVEL
                                              : m.has_meter()       ? tv1::METER
                                              : m.has_squelch()     ? tv1::SQUELCH_TRANSITION
                                              : m.has_detection()   ? tv1::DETECTION
                                                                    : tv1::SUB_AUDIBLE) != sub->types().end();
                if (!wanted) {
                    continue;
                }
                lock.unlock();
                const bool ok = w->Write(m);
                lock.lock();
                // A failed write means that the call is over, so there is no point in waiting for
                // more messages.
                if (!ok) {
                    return grpc::Status::OK;
                }
            }
        }
    };

    struct BulkService : tv1::Bulk::Service {
        TuneFake* fake = nullptr;
        std::vector<std::string> rows;
        tv1::FftBinFormat format = tv1::DB_F32;
        grpc::Status Subscribe(grpc::ServerContext*, const tv1::SubscribeRequest* req,
                               tv1::StreamDescriptor* out) override {
            std::lock_guard lock(fake->mu_);
            fake->calls_.push_back("Bulk.Subscribe");
            // The id comes from the shared counter and is not remembered; Stream accepts any id
            // and sends the same rows for each.
            out->set_stream_id("str_" + std::to_string(++fake->made_));
            out->set_kind(tv1::FFT);
            *out->mutable_fft() = req->fft();
            // Set after the request's FFT settings are copied, so the format given to fftRows wins
            // over the one asked for.
            out->mutable_fft()->set_bin_format(format);
            out->set_grpc(true);
            return grpc::Status::OK;
        }
        grpc::Status Stream(grpc::ServerContext* ctx, const tv1::StreamRef* ref,
                            grpc::ServerWriter<tv1::Frame>* w) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("Bulk.Stream");
            // Copying first allows the writes below to run without the lock, and keeps the set of
            // rows fixed for this stream.
            const std::vector<std::string> payloads = rows;
            lock.unlock();
            uint64_t seq = 0;
            for (const auto& p : payloads) {
                tv1::Frame f;
                f.set_stream_id(ref->stream_id());
                // Frames are numbered from 1 within each stream, so three rows arrive as 1, 2 and
                // 3.
                f.set_seq(++seq);
                f.set_payload(p);
                if (!w->Write(f)) {
                    return grpc::Status::OK;
                }
            }
            lock.lock();
            // The condition never holds, so this waits until the client cancels or the fake stops.
            // Returning straight after the last row would end the stream, which a client could
            // take for a lost one.
            fake->waitFor(lock, ctx, [] { return false; });
            return grpc::Status::OK;
        }
        grpc::Status Unsubscribe(grpc::ServerContext*, const tv1::StreamRef*, tv1::Empty*) override {
            std::lock_guard lock(fake->mu_);
            // Only the log entry matters here. An open Stream is not ended by this; it ends when
            // its own call does.
            fake->calls_.push_back("Bulk.Unsubscribe");
            return grpc::Status::OK;
        }
    };

    // These calls do not go through holdAnswer, so answerAfterMs has no effect on them.
    struct JobsService : tv1::Jobs::Service {
        TuneFake* fake = nullptr;
        grpc::Status StartJob(grpc::ServerContext* ctx, const tv1::StartJobRequest* req,
                              tv1::Job* out) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("StartJob");
            fake->noteDeadline("StartJob", ctx);
            fake->jobStarts_.push_back(*req);
            tv1::Job j;
            // The shared counter is added to 100, so the first thing made on a fresh fake, if it
            // is a job, becomes job_101.
            j.set_job_id("job_" + std::to_string(100 + ++fake->made_));
            j.set_state(tv1::RUNNING);
            j.set_status_detail("starting");
            // A fixed time keeps what a client prints about the job the same from run to run.
            j.set_created_at_ns(1);
            if (req->has_record()) {
                *j.mutable_record() = req->record();
                // The result uri ends in the job's id, so a test can tell which recording belongs
                // to which job. A decode job gets no result uri.
                j.add_result_uris("corv://recordings/" + j.job_id());
            } else if (req->has_decode()) {
                *j.mutable_decode() = req->decode();
            }
            // The hook edits this local job, which is filed only afterwards. Its edits are thus
            // seen by GetJob and ListJobs as well, and a refusal leaves nothing filed.
            if (fake->onStartJob) {
                if (auto st = fake->onStartJob(ctx, *req, j)) {
                    return *st;
                }
            }
            // Starting sends no event; a test that wants the client to hear of progress or an end
            // calls job() with the same id.
            fake->fileJobLocked(j);
            *out = j;
            return grpc::Status::OK;
        }
        grpc::Status GetJob(grpc::ServerContext* ctx, const tv1::JobRef* req, tv1::Job* out) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("GetJob");
            tv1::Job* j = fake->findJob(req->job_id());
            if (j == nullptr) {
                return daemonRefusal(ctx, "JOB_NOT_FOUND", "no job " + req->job_id(), req->job_id(),
                                     grpc::StatusCode::NOT_FOUND);
            }
            *out = *j;
            // The hook works on the answer and not on the filed job, so its changes last for this
            // one read and the next read starts from the filed job again.
            if (fake->onGetJob) {
                if (auto st = fake->onGetJob(ctx, *out)) {
                    return *st;
                }
            }
            return grpc::Status::OK;
        }
        grpc::Status GetScan(grpc::ServerContext* ctx, const tv1::ScanRef* req, tv1::Scan* out) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("GetScan " + req->scan_id());
            if (!fake->onGetScan) {
                return daemonRefusal(ctx, "SCAN_NOT_FOUND", "no scan " + req->scan_id(), req->scan_id(),
                                     grpc::StatusCode::NOT_FOUND);
            }
            // This hook returns a plain status and fills the scan itself, so it has to return OK
            // for the scan to count.
            return fake->onGetScan(req->scan_id(), *out);
        }
        grpc::Status ListJobs(grpc::ServerContext*, const tv1::ListJobsRequest*,
                              tv1::ListJobsResponse* out) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("ListJobs");
            // The request's fields are not looked at: each filed job is listed, in the order of
            // first filing.
            for (const auto& j : fake->jobList_) {
                *out->add_jobs() = j;
            }
            return grpc::Status::OK;
        }
        grpc::Status CancelJob(grpc::ServerContext* ctx, const tv1::JobRef* req, tv1::Job* out) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("CancelJob " + req->job_id());
            fake->noteDeadline("CancelJob", ctx);
            tv1::Job* j = fake->findJob(req->job_id());
            if (j == nullptr) {
                return daemonRefusal(ctx, "JOB_NOT_FOUND", "no job " + req->job_id(), req->job_id(),
                                     grpc::StatusCode::NOT_FOUND);
            }
            // Only a job that is still going changes. Cancelling one that has ended, or cancelling
            // twice, returns the job as it stands and sends no event.
            if (j->state() == tv1::RUNNING || j->state() == tv1::DEGRADED) {
                j->set_state(tv1::CANCELLED);
                const std::string& d = j->status_detail();
                // Text that already tells how a recording came out is kept. A detail beginning
                // with "recorded " stays, while "starting" becomes "stopped; the recording is
                // complete". Other kinds of job keep their text.
                if (j->has_record() && d.rfind("recorded ", 0) != 0 && d != "nothing was heard") {
                    j->set_status_detail("stopped; the recording is complete");
                }
                tv1::Event e;
                *e.mutable_job() = *j;
                // emitLocked does not touch jobList_, so j still points at the job for the answer
                // below.
                fake->emitLocked(std::move(e));
                fake->cv_.notify_all();
            }
            *out = *j;
            return grpc::Status::OK;
        }
    };

    struct DecodersService : tv1::Decoders::Service {
        TuneFake* fake = nullptr;
        grpc::Status ListDecoders(grpc::ServerContext*, const tv1::ListDecodersRequest*,
                                  tv1::ListDecodersResponse* out) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("ListDecoders");
            *out = fake->decoderList_;
            return grpc::Status::OK;
        }
        grpc::Status SubscribeRecords(grpc::ServerContext* ctx, const tv1::RecordSubscription* sub,
                                      grpc::ServerWriter<tv1::DecodeRecord>* w) override {
            std::vector<tv1::DecodeRecord> feed;
            {
                // The lock is held only for the bookkeeping and the copy; neither the writes nor
                // the long wait below may keep it.
                std::unique_lock lock(fake->mu_);
                fake->calls_.push_back("SubscribeRecords");
                // The subscription is kept for the test to look at but does not filter the feed:
                // each subscriber gets all of the records.
                fake->subscriptions_.push_back(*sub);
                feed = fake->recordFeed_;
            }
            for (const auto& r : feed) {
                if (!w->Write(r)) {
                    return grpc::Status::OK;
                }
            }
            // Polls the call alone and not the stopping flag, so an open subscription ends when
            // the client goes or when the server's shutdown cancels the call at its deadline.
            while (!ctx->IsCancelled()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return grpc::Status::OK;
        }
        grpc::Status QueryRecords(grpc::ServerContext*, const tv1::RecordQuery* q,
                                  tv1::RecordPage* out) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("QueryRecords");
            fake->queries_.push_back(*q);
            // Without the hook the page is left empty and the call still succeeds, as for a query
            // that matches nothing.
            if (fake->onQueryRecords) {
                *out = fake->onQueryRecords(*q);
            }
            return grpc::Status::OK;
        }
    };

    struct ResourcesService : tv1::Resources::Service {
        TuneFake* fake = nullptr;
        grpc::Status ListResources(grpc::ServerContext*, const tv1::ListResourcesRequest* req,
                                   tv1::ListResourcesResponse* out) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("ListResources");
            for (const auto& r : fake->recordingList_) {
                bool keep = true;
                // Each pair of the filter has to match. With a filter of a=1 and b=2, a recording
                // that has only a=1 is left out; an empty filter keeps them all.
                for (const auto& [k, v] : req->metadata_filter()) {
                    const auto it = r.metadata().find(k);
                    keep = keep && it != r.metadata().end() && it->second == v;
                }
                if (keep) {
                    *out->add_resources() = r;
                }
            }
            return grpc::Status::OK;
        }
        // A helper and not a remote call: the caller holds mu_, and the pointer is good until the
        // list changes.
        tv1::Resource* find(const std::string& uri) {
            for (auto& r : fake->recordingList_) {
                if (r.uri() == uri) {
                    return &r;
                }
            }
            return nullptr;
        }
        grpc::Status GetResource(grpc::ServerContext* ctx, const tv1::ResourceRef* ref,
                                 tv1::Resource* out) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("GetResource");
            const tv1::Resource* r = find(ref->uri());
            if (r == nullptr) {
                return daemonRefusal(ctx, "JOB_NOT_FOUND", "no recording " + ref->uri(), ref->uri(),
                                     grpc::StatusCode::NOT_FOUND);
            }
            *out = *r;
            return grpc::Status::OK;
        }
        grpc::Status DeleteResource(grpc::ServerContext* ctx, const tv1::ResourceRef* ref,
                                    tv1::DeletedResource* out) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("DeleteResource " + ref->uri());
            if (fake->onDelete) {
                if (auto st = fake->onDelete(ctx, ref->uri())) {
                    return *st;
                }
            }
            const tv1::Resource* r = find(ref->uri());
            if (r == nullptr) {
                return daemonRefusal(ctx, "JOB_NOT_FOUND", "no recording " + ref->uri(), ref->uri(),
                                     grpc::StatusCode::NOT_FOUND);
            }
            // The answer is filled in before the erase, which invalidates r.
            out->set_uri(r->uri());
            out->set_freed_bytes(r->size_bytes());
            // Compares with the request's uri, since r points into the vector whose elements are
            // being moved. Every entry with this uri goes, so a later lookup cannot find a
            // duplicate.
            std::erase_if(fake->recordingList_,
                          [&](const tv1::Resource& x) { return x.uri() == ref->uri(); });
            return grpc::Status::OK;
        }
        grpc::Status ResolveLocalPath(grpc::ServerContext* ctx, const tv1::ResourceRef* ref,
                                      tv1::LocalPath* out) override {
            std::unique_lock lock(fake->mu_);
            fake->calls_.push_back("ResolveLocalPath");
            if (fake->onResolve) {
                // Once the hook is set it decides alone: an empty result is NOT_FOUND even when
                // recordingDir has been given.
                const auto path = fake->onResolve(ref->uri());
                if (!path) {
                    return daemonRefusal(ctx, "JOB_NOT_FOUND", "no recording " + ref->uri(), ref->uri(),
                                         grpc::StatusCode::NOT_FOUND);
                }
                out->set_path(*path);
                return grpc::Status::OK;
            }
            if (fake->recordingDir_.empty()) {
                return daemonRefusal(ctx, "JOB_NOT_FOUND", "no recording " + ref->uri(), ref->uri(),
                                     grpc::StatusCode::NOT_FOUND);
            }
            out->set_path(fake->recordingDir_);
            return grpc::Status::OK;
        }
    };

    // Works wholly on aiState_, so what a test sets through aiState() and what the client changes
    // here are the same data. No events are sent for these changes.
    struct CredentialsService : tv1::Credentials::Service {
        TuneFake* fake = nullptr;
        grpc::Status GetAIState(grpc::ServerContext*, const tv1::GetAIStateRequest*, tv1::AIState* out) override {
            std::lock_guard lock(fake->mu_);
            fake->calls_.push_back("GetAIState");
            *out = fake->aiState_;
            return grpc::Status::OK;
        }
        grpc::Status SetFeatureModel(grpc::ServerContext* ctx, const tv1::FeatureModel* req,
                                     tv1::FeatureModel* out) override {
            std::lock_guard lock(fake->mu_);
            fake->calls_.push_back("SetFeatureModel");
            fake->modelWrites_.push_back(*req);
            if (fake->onSetFeatureModel) {
                // The request is kept already, so modelWrites() shows it, while the features stay
                // as they were.
                if (auto st = fake->onSetFeatureModel(ctx, *req)) {
                    return *st;
                }
            }
            auto* features = fake->aiState_.mutable_features();
            // Goes backwards so that a removal does not shift the indexes still to be visited.
            // With the request appended afterwards, each set feature has one entry: a, b, c with a
            // new b becomes a, c, b.
            for (int i = features->size() - 1; i >= 0; --i) {
                if (features->Get(i).feature() == req->feature()) {
                    features->DeleteSubrange(i, 1);
                }
            }
            *features->Add() = *req;
            *out = *req;
            return grpc::Status::OK;
        }
        // The stored credential as it stands, its last check included; none stored is the daemon's refusal.
        grpc::Status CheckCredential(grpc::ServerContext* ctx, const tv1::CredentialRef* req,
                                     tv1::Credential* out) override {
            std::lock_guard lock(fake->mu_);
            fake->calls_.push_back("CheckCredential");
            for (const auto& c : fake->aiState_.credentials()) {
                // The first entry for the provider is returned unchanged; no check is carried out,
                // so a test sets the outcome it wants in aiState.
                if (c.provider() == req->provider()) {
                    *out = c;
                    return grpc::Status::OK;
                }
            }
            return missingKey(ctx, req->provider());
        }
        grpc::Status DeleteCredential(grpc::ServerContext* ctx, const tv1::CredentialRef* req,
                                      tv1::Empty*) override {
            std::lock_guard lock(fake->mu_);
            fake->calls_.push_back("DeleteCredential");
            auto* keys = fake->aiState_.mutable_credentials();
            for (int i = 0; i < keys->size(); ++i) {
                if (keys->Get(i).provider() == req->provider()) {
                    // Going forwards is fine here because the call returns after the first
                    // removal. A second delete of the same key then finds nothing and gets the
                    // refusal.
                    keys->DeleteSubrange(i, 1);
                    return grpc::Status::OK;
                }
            }
            return missingKey(ctx, req->provider());
        }
        // Shared so that checking and deleting refuse in the same way. The provider is also sent
        // as the error's target, which spares a client from reading it out of the message.
        static grpc::Status missingKey(grpc::ServerContext* ctx, const std::string& provider) {
            return daemonRefusal(ctx, "CREDENTIAL_MISSING",
                                 "no " + provider + " key is set; add one with corv ai add " + provider,
                                 provider, grpc::StatusCode::FAILED_PRECONDITION);
        }
    };

    // mu_ guards this and the fields down to channelRequests_; handlers and accessors alike take
    // it before touching them.
    tv1::GetStateResponse state_;
    tv1::AIState aiState_;
    std::vector<tv1::FeatureModel> modelWrites_;
    std::vector<tv1::Job> jobList_;
    std::vector<tv1::StartJobRequest> jobStarts_;
    std::vector<tv1::StartPlaybackRequest> playbackStarts_;
    // Pairs a method's bare name with whether that call carried a deadline, in arrival order.
    std::vector<std::pair<std::string, bool>> deadlines_;
    std::vector<tv1::RecordQuery> queries_;
    tv1::ListDecodersResponse decoderList_;
    std::string recordingDir_;
    std::vector<tv1::Resource> recordingList_;
    std::vector<tv1::DecodeRecord> recordFeed_;
    std::vector<tv1::RecordSubscription> subscriptions_;
    // Only rises, so an id is not used again after its item has been destroyed.
    int made_ = 0;
    std::vector<std::string> calls_;
    std::vector<tv1::ParamWrite> writes_;
    std::vector<tv1::CreateCaptureRequest> captureRequests_;
    std::vector<tv1::CreateChannelRequest> channelRequests_;
    // The server holds these services by address, so they must not move or go away while it runs;
    // the deleted copies and the stop in the destructor see to that.
    ControlService control_;
    TelemetryService telemetry_;
    BulkService bulk_;
    JobsService jobs_;
    DecodersService decoders_;
    ResourcesService resources_;
    CredentialsService credentials_;
};

} // namespace corvane::tools::testing

/*
 * Answers corv's playback calls from values a test has set, and logs what was asked. Setters, gRPC
 * handlers and accessors run on different threads and meet in one set of fields, guarded by the
 * base class's mutex. A handler logs the call first, then gives the scripted refusal or the
 * scripted answer. Playback events, whether emitted by the test or by a pause call, go into the
 * event log that WatchEvents replays.
 */
#pragma once

// An in-process fake daemon for the play tests: Control (state, events, playbacks) and Resources
// (where a recording lies) on a Unix socket in a fresh temporary directory. Tests pick the answers
// and read back the calls.

#include "FakeServer.hpp"

#include <corvane/v1/control.grpc.pb.h>
#include <corvane/v1/jobs.grpc.pb.h>

#include <grpcpp/grpcpp.h>

#include <mutex>
#include <string>
#include <vector>

namespace corvane::tools::testing {

namespace pv1 = corvane::v1;

// Set the answers before starting the command that needs them; a handler reads the fields at the
// moment of its call, so a later change affects later calls only.
class PlayFakeDaemon : public FakeServer {
public:
    // A refusal by code (and message); an empty code answers normally.
    struct Refusal {
        std::string code;
        std::string message;
    };

    // The two services only store the reference to this half-built object. Serving starts in the
    // body, when every member they reach through it exists.
    PlayFakeDaemon() : control_(*this), resources_(*this) {
        // The state's event number starts equal to the log's own, so a client that reads the state
        // first knows where in the events to carry on.
        seq_ = 1;
        state_.set_event_seq(seq_);
        startServing({&control_, &resources_});
    }
    // Serving has to stop here and not in the base destructor, which runs after this class's
    // fields are gone while a handler could still be using them.
    ~PlayFakeDaemon() { stopServing(); }

    // ResolveLocalPath answers this directory, or the refusal.
    void recording(std::string directory, Refusal refusal = {}) {
        // Directory and refusal change under one lock, so a call never sees the new one with the
        // old other.
        std::lock_guard lock(mu_);
        directory_ = std::move(directory);
        resolveRefusal_ = std::move(refusal);
    }
    // StartPlayback answers this playback, or the refusal.
    void playback(pv1::Playback p, Refusal refusal = {}) {
        std::lock_guard lock(mu_);
        playback_ = std::move(p);
        startRefusal_ = std::move(refusal);
    }
    // SetPlaybackPaused is refused with this; after every pause call the fake ends the playback
    // when endAfterPause is set.
    void pauseAnswer(Refusal refusal, bool endAfterPause) {
        std::lock_guard lock(mu_);
        pauseRefusal_ = std::move(refusal);
        endAfterPause_ = endAfterPause;
    }
    // Publishes a playback event (state unspecified ends it).
    void emitPlayback(pv1::Playback p) {
        std::lock_guard lock(mu_);
        emitLocked(std::move(p));
    }

    // The accessors return copies, so a test can poll them while handlers go on appending.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    std::vector<pv1::StartPlaybackRequest> starts() const {
        std::lock_guard lock(mu_);
        return starts_;
    }
    std::vector<pv1::SetPlaybackPausedRequest> pauses() const {
        std::lock_guard lock(mu_);
        return pauses_;
    }
    std::vector<std::string> resolved() const {
        std::lock_guard lock(mu_);
        return resolved_;
    }

private:
    // The caller holds mu_. The mutex is not taken again here, which lets SetPlaybackPaused emit
    // from inside its own lock; emitPlayback would block there. The state's number is brought up
    // to date after the append so that GetState agrees with the log.
    void emitLocked(pv1::Playback p) {
        pv1::Event e;
        *e.mutable_playback() = std::move(p);
        appendLocked(std::move(e));
        state_.set_event_seq(seq_);
    }
    static grpc::Status refuse(grpc::ServerContext* ctx, const Refusal& r) {
        return daemonRefusal(ctx, r.code, r.message);
    }

    // A nested type may use the private fields of the class around it, which is how the handlers
    // reach the locks and logs through d.
    struct Control : pv1::Control::Service {
        explicit Control(PlayFakeDaemon& d) : d(d) {}
        PlayFakeDaemon& d;
        grpc::Status GetState(grpc::ServerContext*, const pv1::GetStateRequest*,
                              pv1::GetStateResponse* out) override {
            std::lock_guard lock(d.mu_);
            d.calls_.push_back("GetState");
            *out = d.state_;
            return grpc::Status::OK;
        }
        grpc::Status WatchEvents(grpc::ServerContext* ctx, const pv1::EventScope* scope,
                                 grpc::ServerWriter<pv1::Event>* w) override {
            // A unique_lock can be released and retaken by replayEvents, which a lock_guard
            // cannot; holding it for the whole stream would shut out the other handlers. This call
            // is not logged, so calls() shows no trace of it.
            std::unique_lock lock(d.mu_);
            return d.replayEvents(lock, ctx, *scope, w);
        }
        grpc::Status StartPlayback(grpc::ServerContext* ctx, const pv1::StartPlaybackRequest* req,
                                   pv1::Playback* out) override {
            std::lock_guard lock(d.mu_);
            d.calls_.push_back("StartPlayback");
            // Logged before the refusal check, so a refused start is visible to the test as well.
            d.starts_.push_back(*req);
            if (!d.startRefusal_.code.empty()) {
                return refuse(ctx, d.startRefusal_);
            }
            *out = d.playback_;
            // The answer echoes the URI that was asked for. The stored playback is left alone, so
            // events made from it carry whatever URI the test gave.
            out->set_resource_uri(req->resource_uri());
            return grpc::Status::OK;
        }
        grpc::Status SetPlaybackPaused(grpc::ServerContext* ctx, const pv1::SetPlaybackPausedRequest* req,
                                       pv1::Playback* out) override {
            std::lock_guard lock(d.mu_);
            d.calls_.push_back("SetPlaybackPaused");
            d.pauses_.push_back(*req);
            // Copied before the new pause flag is stored, so the end event shows the playback as
            // it was before this call.
            pv1::Playback ended = d.playback_;
            ended.set_state(pv1::PLAYBACK_STATE_UNSPECIFIED);
            // The end goes out even when the call is then refused. That models a playback that
            // finished just before the key was pressed.
            if (d.endAfterPause_) {
                d.emitLocked(ended);
            }
            if (!d.pauseRefusal_.code.empty()) {
                return refuse(ctx, d.pauseRefusal_);
            }
            // Kept in the stored playback, so the next answer starts from this pause state.
            d.playback_.set_paused(req->paused());
            *out = d.playback_;
            return grpc::Status::OK;
        }
        grpc::Status AttachFileDevice(grpc::ServerContext* ctx, const pv1::AttachFileDeviceRequest* req,
                                      pv1::DeviceDescriptor*) override {
            std::lock_guard lock(d.mu_);
            // The path is part of the log entry, so a test can check which file was chosen
            // although the attach itself is always refused.
            d.calls_.push_back("AttachFileDevice " + req->path());
            return refuse(ctx, {"DEVICE_IO", "this fake plays no files"});
        }
        grpc::Status StopPlayback(grpc::ServerContext*, const pv1::StopPlaybackRequest* req,
                                  pv1::Empty*) override {
            std::lock_guard lock(d.mu_);
            d.calls_.push_back("StopPlayback " + req->playback_id());
            return grpc::Status::OK;
        }
    };

    struct Resources : pv1::Resources::Service {
        explicit Resources(PlayFakeDaemon& d) : d(d) {}
        PlayFakeDaemon& d;
        grpc::Status ResolveLocalPath(grpc::ServerContext* ctx, const pv1::ResourceRef* ref,
                                      pv1::LocalPath* out) override {
            std::lock_guard lock(d.mu_);
            d.calls_.push_back("ResolveLocalPath");
            d.resolved_.push_back(ref->uri());
            if (!d.resolveRefusal_.code.empty()) {
                return refuse(ctx, d.resolveRefusal_);
            }
            out->set_path(d.directory_);
            return grpc::Status::OK;
        }
    };

    pv1::GetStateResponse state_;
    std::string directory_;
    Refusal resolveRefusal_;
    pv1::Playback playback_;
    Refusal startRefusal_;
    Refusal pauseRefusal_;
    bool endAfterPause_ = false;
    std::vector<std::string> calls_;
    std::vector<pv1::StartPlaybackRequest> starts_;
    std::vector<pv1::SetPlaybackPausedRequest> pauses_;
    std::vector<std::string> resolved_;
    Control control_;
    Resources resources_;
};

} // namespace corvane::tools::testing

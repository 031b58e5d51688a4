// Control unary calls over the socket: identifier refusals and their trailers, channel defaults and
// events, the fit test, state scopes, sinks, and a capture that vanishes while a channel is made.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Services/tests/ControlTestSupport.hpp"

namespace corvane::server::testing {
namespace {

namespace v1 = corvane::v1;

using Call = std::function<grpc::Status(v1::Control::Stub&, grpc::ClientContext*)>;

// Packs a stub method and its request into a Call, so that table rows with different message types
// fit one vector. Request is deduced from both arguments and they must agree exactly. The lambda
// keeps its own copy of the request and drops the response, so this suits only cases that look at
// the status and trailers.
template <typename Request, typename Response>
Call callOf(grpc::Status (v1::Control::Stub::*method)(grpc::ClientContext*, const Request&, Response*),
            Request request) {
    return [method, request](v1::Control::Stub& stub, grpc::ClientContext* context) {
        Response response;
        return (stub.*method)(context, request, &response);
    };
}

// The capture identifier of a GetState sits inside the nested scope message, where withID, which
// sets a string directly on the request, cannot reach it.
v1::GetStateRequest scopeOf(const std::string& captureID) {
    v1::GetStateRequest request;
    request.mutable_scope()->set_capture_id(captureID);
    return request;
}

// A request whose first field, the identifier of each of these requests, holds `text`.
template <typename Request> Request withID(const std::string& text) {
    // field(0) is the first field in declaration order, whatever its number. SetString needs a
    // singular string field and is fatal on other types. If another string were declared first,
    // the text would land there and the call would be made with an empty identifier.
    Request request;
    request.GetReflection()->SetString(&request, Request::descriptor()->field(0), text);
    return request;
}

// An identifier of the wrong kind is answered just like an unknown one of the right kind:
// NOT_FOUND, with the text as it was sent for the target.
TEST(ControlUnaryCalls, UnknownAndWrongKindIdentifiersAreRefusedWithTheirTarget) {
    ControlFixture f;
    // Well-formed identifiers that the fixture's store has never registered, so a refusal of these
    // comes from the lookup and not from the text's form.
    const std::string unknownCapture = engine::CaptureID().string();
    const std::string unknownChannel = engine::ChannelID().string();
    const std::string unknownSink = engine::SinkID().string();
    const std::string unknownDevice = engine::DeviceID().string();
    struct Case {
        const char* name;
        Call call;
        const char* code;
        const char* message;
        std::string target;
    };
    // The code names the kind of object the call looks for, not the kind the text belongs to:
    // DestroyChannel with a capture's identifier gives CHANNEL_NOT_FOUND and has that capture text
    // as its target.
    const std::vector<Case> cases = {
        {"CreateCapture, a channel text",
         callOf(&v1::Control::Stub::CreateCapture, withID<v1::CreateCaptureRequest>(std::string("chan_x"))),
         "DEVICE_NOT_FOUND", "no such device", "chan_x"},
        {"CreateCapture, unknown device",
         callOf(&v1::Control::Stub::CreateCapture, withID<v1::CreateCaptureRequest>(unknownDevice)),
         "DEVICE_NOT_FOUND", "no such device", unknownDevice},
        {"DestroyCapture, a channel text",
         callOf(&v1::Control::Stub::DestroyCapture, withID<v1::DestroyCaptureRequest>(unknownChannel)),
         "CAPTURE_NOT_FOUND", "no such capture", unknownChannel},
        {"DestroyCapture, unknown capture",
         callOf(&v1::Control::Stub::DestroyCapture, withID<v1::DestroyCaptureRequest>(unknownCapture)),
         "CAPTURE_NOT_FOUND", "no such capture", unknownCapture},
        {"CreateChannel, a channel text",
         callOf(&v1::Control::Stub::CreateChannel, withID<v1::CreateChannelRequest>(std::string("chan_1"))),
         "CAPTURE_NOT_FOUND", "no such capture", "chan_1"},
        {"CreateChannel, unknown capture",
         callOf(&v1::Control::Stub::CreateChannel, withID<v1::CreateChannelRequest>(unknownCapture)),
         "CAPTURE_NOT_FOUND", "no such capture", unknownCapture},
        {"DestroyChannel, a capture text",
         callOf(&v1::Control::Stub::DestroyChannel, withID<v1::DestroyChannelRequest>(unknownCapture)),
         "CHANNEL_NOT_FOUND", "no such channel", unknownCapture},
        {"DestroyChannel, unknown channel",
         callOf(&v1::Control::Stub::DestroyChannel, withID<v1::DestroyChannelRequest>(unknownChannel)),
         "CHANNEL_NOT_FOUND", "no such channel", unknownChannel},
        {"AttachSink, a sink text",
         callOf(&v1::Control::Stub::AttachSink, withID<v1::AttachSinkRequest>(unknownSink)),
         "CHANNEL_NOT_FOUND", "no such channel", unknownSink},
        {"DetachSink, a channel text",
         callOf(&v1::Control::Stub::DetachSink, withID<v1::DetachSinkRequest>(std::string("chan_x"))),
         "SINK_NOT_FOUND", "no such sink", "chan_x"},
        {"DetachSink, unknown sink",
         callOf(&v1::Control::Stub::DetachSink, withID<v1::DetachSinkRequest>(unknownSink)), "SINK_NOT_FOUND",
         "no such sink", unknownSink},
        {"GetState, a device text", callOf(&v1::Control::Stub::GetState, scopeOf("dev_x")),
         "CAPTURE_NOT_FOUND", "no such capture", "dev_x"},
        {"GetState, unknown capture", callOf(&v1::Control::Stub::GetState, scopeOf(unknownCapture)),
         "CAPTURE_NOT_FOUND", "no such capture", unknownCapture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClientContext caller = client();
        auto context = callAs(caller);
        const CallOutcome result = outcome(c.call(*f.stub, context.get()), *context);
        EXPECT_EQ(result.code, grpc::StatusCode::NOT_FOUND);
        // The status text joins code and message, as in "SINK_NOT_FOUND: no such sink". The target
        // is not part of it and reaches the client only through the trailer's ErrorDetail.
        EXPECT_EQ(result.details, std::string(c.code) + ": " + c.message);
        // An ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(result.detail.has_value());
        EXPECT_EQ(result.detail->code(), c.code);
        EXPECT_EQ(result.detail->message(), c.message);
        EXPECT_EQ(result.detail->target(), c.target);
        // The touch comes before validation: a refused call still counts as presence.
        EXPECT_TRUE(f.store->presence(caller.id).has_value());
    }
}

TEST(ControlUnaryCalls, ACallerWithoutAnIdentityIsOneFreshClient) {
    ControlFixture f;
    const auto device = f.attachFileRadio("radio");
    v1::CreateCaptureRequest request;
    request.set_device_id(device.id.string());
    request.set_center_hz(f.center);
    v1::Capture capture;
    // With no identity callAs adds none of the three client keys, so the server has to make up the
    // caller that the reply names as creator.
    auto context = callAs(std::nullopt);
    ASSERT_TRUE(f.stub->CreateCapture(context.get(), request, &capture).ok());

    const v1::ClientInfo& creator = capture.created_by();
    EXPECT_TRUE(creator.client_id().starts_with("cli_")) << creator.client_id();
    EXPECT_EQ(creator.kind(), "unknown");
    EXPECT_EQ(creator.label(), "");
    // The identity that caused the capture is the one whose presence was touched.
    EXPECT_TRUE(f.store->presence(creator.client_id()).has_value());
    EXPECT_EQ(capture.sample_rate(), f.rate); // a zero rate is the store's to replace
}

// A request with nothing but a capture shows every default, and the subscription shows what the
// call announces and in which order.
TEST(ControlUnaryCalls, CreateChannelDefaultsAndEventOrder) {
    ControlFixture f;
    const ClientContext me = client();
    const engine::CaptureID captureID = f.fileCapture("radio", me);
    // Subscribed from the current sequence number, after the capture was made. Its creation is
    // therefore not replayed, and the capture event expected below is the one that CreateChannel
    // causes.
    const auto events = f.store->events(EventScopeFilter::daemon(), f.store->seq());

    v1::CreateChannelRequest request;
    request.set_capture_id(captureID.string());
    v1::Channel channel;
    auto context = callAs(me);
    ASSERT_TRUE(f.stub->CreateChannel(context.get(), request, &channel).ok());

    EXPECT_EQ(channel.mode(), v1::NFM);
    EXPECT_EQ(channel.bandwidth_hz(), 12'500u);
    EXPECT_TRUE(channel.subaudible_detect());
    // NaN is unequal to itself, so an EXPECT_EQ against NaN could never pass.
    EXPECT_TRUE(std::isnan(channel.squelch_db()));
    EXPECT_EQ(channel.squelch_source(), v1::SQUELCH_SOURCE_UNSPECIFIED);
    EXPECT_EQ(channel.agc(), v1::AUTO);
    EXPECT_EQ(channel.required_hz(), 0u);
    EXPECT_FALSE(channel.persistent());
    EXPECT_EQ(channel.owner().client_id(), me.id);
    EXPECT_EQ(channel.state(), v1::CHANNEL_ACTIVE);

    // Reads up to and including the first channel event. The capture is announced again before its
    // new channel, so a subscriber sees both in that order.
    const auto seen = popUntil(events, [](const v1::Event& e) { return e.has_channel(); });
    EXPECT_EQ(describeAll(seen),
              (std::vector<std::string>{"capture:CAPTURE_ACTIVE", "channel:CHANNEL_ACTIVE"}));
    for (const auto& event : seen) {
        if (!event->has_anchor()) { // anchors are the daemon's, whenever the radio delivers
            EXPECT_EQ(event->caused_by().client_id(), me.id);
        }
    }
}

TEST(ControlUnaryCalls, CreateChannelModesBandwidthAndFit) {
    ControlFixture f;
    const ClientContext me = client();
    const engine::CaptureID captureID = f.fileCapture("radio", me);
    const std::string capture = captureID.string();
    // 240,000 samples: half is 120,000, so 113,750 Hz plus half of 12,500 Hz fits exactly.
    struct Case {
        const char* name;
        std::int64_t offsetHz;
        std::uint32_t bandwidthHz;
        // A plain int, so that a row can hold 9, which DemodMode does not name.
        int mode;
        std::uint64_t requiredHz;
        std::optional<std::string> refusal; // status details; none when the channel is made
        // These defaults describe an NFM channel, so a row states them only when it expects
        // something else. Rows with a refusal never have them read.
        v1::DemodMode wantMode = v1::NFM;
        std::uint32_t wantBandwidth = 12'500;
        bool wantSubAudible = true;
    };
    // One hertz more, 113,751 + 6,250 = 120,001, passes the edge. At offset 0, a bandwidth of
    // 240,001 reaches 120,000.5 and is refused as well. The edge rows send a bandwidth of 0, so
    // the mode's default must be filled in before the fit is tested; with 0 itself, 113,751 would
    // fit.
    const std::vector<Case> cases = {
        {"upper edge fits", 113'750, 0, v1::DEMOD_MODE_UNSPECIFIED, 0, std::nullopt},
        {"lower edge fits", -113'750, 0, v1::NFM, 0, std::nullopt},
        {"one hertz beyond", 113'751, 0, v1::DEMOD_MODE_UNSPECIFIED, 0,
         "OFFSET_OUT_OF_CAPTURE: offset 113751 Hz falls outside the capture bandwidth"},
        {"one hertz below", -113'751, 0, v1::NFM, 0,
         "OFFSET_OUT_OF_CAPTURE: offset -113751 Hz falls outside the capture bandwidth"},
        {"wide bandwidth beyond", 0, 240'001, v1::WFM, 0,
         "OFFSET_OUT_OF_CAPTURE: offset 0 Hz falls outside the capture bandwidth"},
        {"AM keeps sub-audible detection off", 5'000, 0, v1::AM, 145'000'000, std::nullopt, v1::AM, 10'000,
         false},
        {"given bandwidth", 0, 25'000, v1::USB, 0, std::nullopt, v1::USB, 25'000, false},
        {"unknown mode", 0, 0, 9, 0, "MODE_UNSUPPORTED: demodulator UNRECOGNIZED(9) is not available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one capture and their channels are never destroyed, so the count grows
        // from row to row. Only the difference across the call tells whether this row made a
        // channel.
        const int before = f.store->snapshot(EventScopeFilter::daemon()).channels_size();
        v1::CreateChannelRequest request;
        request.set_capture_id(capture);
        request.set_offset_hz(c.offsetHz);
        request.set_bandwidth_hz(c.bandwidthHz);
        // The unnamed number survives the trip to the server, which quotes it in the refusal as
        // UNRECOGNIZED(9).
        request.set_mode(static_cast<v1::DemodMode>(c.mode));
        request.set_required_hz(c.requiredHz);
        v1::Channel channel;
        auto context = callAs(me);
        const CallOutcome result = outcome(f.stub->CreateChannel(context.get(), request, &channel), *context);
        const int after = f.store->snapshot(EventScopeFilter::daemon()).channels_size();
        if (c.refusal) {
            EXPECT_EQ(result.details, *c.refusal);
            ASSERT_TRUE(result.detail.has_value());
            // The capture is the target of each refusal here, for an unavailable mode as well as
            // for an offset that does not fit.
            EXPECT_EQ(result.detail->target(), capture);
            EXPECT_EQ(after, before);
            // The response of a refused call holds no channel to compare.
            continue;
        }
        ASSERT_EQ(result.code, grpc::StatusCode::OK) << result.details;
        EXPECT_EQ(channel.offset_hz(), c.offsetHz);
        EXPECT_EQ(channel.mode(), c.wantMode);
        EXPECT_EQ(channel.bandwidth_hz(), c.wantBandwidth);
        // The request never sets this. It follows from the mode: on for NFM, off for AM and USB.
        EXPECT_EQ(channel.subaudible_detect(), c.wantSubAudible);
        EXPECT_EQ(channel.required_hz(), c.requiredHz);
        EXPECT_EQ(after, before + 1);
    }
}

// The sweep is the refusal that tells what to do (wait for the scan), so it comes before the request's
// own faults.
TEST(ControlUnaryCalls, CreateChannelOnASweptCaptureIsRefusedForTheSweepFirst) {
    // Each row would get a different answer without the sweep: success, MODE_UNSUPPORTED or
    // OFFSET_OUT_OF_CAPTURE. All of them must give the same DEVICE_SWEEPING text, which shows that
    // the sweep is looked at first.
    ControlFixture f;
    const ClientContext me = client();
    const engine::CaptureID captureID = f.fileCapture("radio", me);
    const std::string capture = captureID.string();
    // An ASSERT, because without the mark the rows would meet the ordinary checks and say nothing
    // about the order.
    ASSERT_TRUE(f.store->markSwept(captureID));
    struct Case {
        const char* name;
        std::int64_t offsetHz;
        int mode;
    };
    // An offset of 500,000 Hz lies far beyond the 120,000 Hz that half the capture's rate allows.
    const std::vector<Case> cases = {
        {"a channel that would be made", 0, v1::NFM},
        {"and an unknown mode", 0, 9},
        {"and a channel that does not fit", 500'000, v1::NFM},
        {"and both", 500'000, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v1::CreateChannelRequest request;
        request.set_capture_id(capture);
        request.set_offset_hz(c.offsetHz);
        request.set_mode(static_cast<v1::DemodMode>(c.mode));
        v1::Channel channel;
        auto context = callAs(me);
        const CallOutcome result = outcome(f.stub->CreateChannel(context.get(), request, &channel), *context);
        EXPECT_EQ(result.details,
                  "DEVICE_SWEEPING: a scan is sweeping this radio; it is free again when the scan ends");
        ASSERT_TRUE(result.detail.has_value());
        EXPECT_EQ(result.detail->target(), capture);
    }
    // No row made a channel, so the total can be compared with zero directly.
    EXPECT_EQ(f.store->snapshot(EventScopeFilter::daemon()).channels_size(), 0);

    // With the mark gone a plain request on the same capture succeeds, so the sweep was the only
    // thing in its way.
    f.store->clearSwept(captureID);
    v1::CreateChannelRequest request;
    request.set_capture_id(capture);
    v1::Channel channel;
    auto context = callAs(me);
    EXPECT_TRUE(f.stub->CreateChannel(context.get(), request, &channel).ok());
}

TEST(ControlUnaryCalls, GetStateScopes) {
    ControlFixture f;
    const ClientContext me = client();
    const engine::CaptureID first = f.fileCapture("one", me);
    const engine::CaptureID second = f.fileCapture("two", me);

    struct Case {
        const char* name;
        std::function<void(v1::GetStateRequest&)> scope;
        std::vector<std::string> captures;
    };
    // Sorted here and again on the listed side below, so the comparison does not depend on the
    // order in which the state lists captures.
    std::vector<std::string> both = {first.string(), second.string()};
    std::sort(both.begin(), both.end());
    // Only a capture identifier narrows the state. A missing scope, an empty one and daemon set to
    // false all give the whole daemon, the same as daemon set to true.
    const std::vector<Case> cases = {
        {"no scope", [](v1::GetStateRequest&) {}, both},
        {"daemon false", [](v1::GetStateRequest& r) { r.mutable_scope()->set_daemon(false); }, both},
        {"daemon true", [](v1::GetStateRequest& r) { r.mutable_scope()->set_daemon(true); }, both},
        {"empty scope", [](v1::GetStateRequest& r) { r.mutable_scope(); }, both},
        {"one capture, since_seq ignored",
         [&](v1::GetStateRequest& r) {
             r.mutable_scope()->set_capture_id(second.string());
             // A state is a snapshot and not a replay, so a sequence number in its scope changes
             // nothing.
             r.mutable_scope()->set_since_seq(1);
         },
         {second.string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v1::GetStateRequest request;
        c.scope(request);
        v1::GetStateResponse state;
        auto context = callAs(me);
        ASSERT_TRUE(f.stub->GetState(context.get(), request, &state).ok());
        std::vector<std::string> listed;
        for (const auto& capture : state.captures())
            listed.push_back(capture.capture_id());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.captures);
        // Both devices are listed even when the scope admits one capture: the scope narrows the
        // captures, not the devices.
        EXPECT_EQ(state.devices_size(), 2);
        EXPECT_EQ(state.daemon().version(), "0.2.0");
    }
}

TEST(ControlUnaryCalls, ListDevicesAndTheLifeOfChannelsAndSinks) {
    ControlFixture f;
    const ClientContext me = client();
    const engine::CaptureID captureID = f.fileCapture("radio", me);

    v1::ListDevicesResponse devices;
    // A grpc::ClientContext serves a single call and cannot be reused, so each call in this test
    // makes its own.
    auto listing = callAs(me);
    ASSERT_TRUE(f.stub->ListDevices(listing.get(), {}, &devices).ok());
    ASSERT_EQ(devices.devices_size(), 1);
    EXPECT_EQ(devices.devices(0).driver(), "file");

    v1::CreateChannelRequest create;
    create.set_capture_id(captureID.string());
    v1::Channel channel;
    auto creating = callAs(me);
    ASSERT_TRUE(f.stub->CreateChannel(creating.get(), create, &channel).ok());

    v1::AttachSinkRequest attach;
    attach.set_channel_id(channel.channel_id());
    // Calling the mutable accessor is what selects the system audio sink; the message itself stays
    // empty.
    attach.mutable_sink()->mutable_system_audio();
    v1::Sink sink;
    auto attaching = callAs(me);
    ASSERT_TRUE(f.stub->AttachSink(attaching.get(), attach, &sink).ok());
    EXPECT_EQ(sink.state(), v1::SINK_ACTIVE);
    EXPECT_EQ(f.store->snapshot(EventScopeFilter::daemon()).sinks_size(), 1);

    v1::DetachSinkRequest detach;
    detach.set_sink_id(sink.sink_id());
    v1::Empty empty;
    auto detaching = callAs(me);
    ASSERT_TRUE(f.stub->DetachSink(detaching.get(), detach, &empty).ok());
    EXPECT_EQ(f.store->snapshot(EventScopeFilter::daemon()).sinks_size(), 0);
    // The same detach a second time finds no sink: repeating the call is an error, not a silent
    // success.
    auto again = callAs(me);
    EXPECT_EQ(f.stub->DetachSink(again.get(), detach, &empty).error_code(), grpc::StatusCode::NOT_FOUND);

    v1::DestroyChannelRequest destroy;
    destroy.set_channel_id(channel.channel_id());
    auto destroying = callAs(me);
    // The channel is destroyed before its capture, so the count of zero below is the work of
    // DestroyChannel and not of the capture taking its channels along.
    ASSERT_TRUE(f.stub->DestroyChannel(destroying.get(), destroy, &empty).ok());
    EXPECT_EQ(f.store->snapshot(EventScopeFilter::daemon()).channels_size(), 0);

    v1::DestroyCaptureRequest end;
    end.set_capture_id(captureID.string());
    auto ending = callAs(me);
    ASSERT_TRUE(f.stub->DestroyCapture(ending.get(), end, &empty).ok());
    EXPECT_EQ(f.store->snapshot(EventScopeFilter::daemon()).captures_size(), 0);
}

// A detach looks its sink up alone: it reads no snapshot, which would wait on every capture engine and
// ask every store's provider.
TEST(ControlUnaryCalls, DetachSinkAsksNoProvider) {
    ControlFixture f;
    const ClientContext me = client();
    const engine::CaptureID captureID = f.fileCapture("radio", me);
    // Channel and sink are made directly on the store, so the detaches are the only calls that go
    // over the socket.
    const v1::Channel channel = f.store->createChannel(captureID, nfmChannel(), me);
    v1::Sink request;
    request.mutable_system_audio();
    const v1::Sink sink =
        f.store->attachSink(*engine::ChannelID::fromString(channel.channel_id()), request, me);
    // Atomic, because a provider call would come from a server thread while the test reads the
    // count on its own.
    std::atomic<int> asked{0};
    // Installed after the setup, so that only what happens from here on is counted.
    f.store->setJobsProvider([&] {
        ++asked;
        return std::vector<v1::Job>{};
    });

    v1::DetachSinkRequest detach;
    detach.set_sink_id(sink.sink_id());
    v1::Empty empty;
    auto detaching = callAs(me);
    ASSERT_TRUE(f.stub->DetachSink(detaching.get(), detach, &empty).ok());
    // The failing lookup is counted too: an unknown sink must be refused without a snapshot, just
    // as a known one is detached without it.
    auto again = callAs(me);
    const grpc::Status missing = f.stub->DetachSink(again.get(), detach, &empty);
    EXPECT_EQ(missing.error_code(), grpc::StatusCode::NOT_FOUND);
    EXPECT_EQ(outcome(missing, *again).detail->message(), "no such sink");
    EXPECT_EQ(asked.load(), 0);
    // hasSink asks for this one sink, where a snapshot would itself call the provider.
    EXPECT_FALSE(f.store->hasSink(*engine::SinkID::fromString(sink.sink_id())));
}

// The capture goes while CreateChannel waits on its engine: at the fit check (before the channel is
// added) or while the capture's event is built (after). Either way the call fails with
// CAPTURE_NOT_FOUND and no channel stays behind or is announced after its removal.
TEST(ControlUnaryCalls, ACaptureThatGoesDuringCreateChannelLeavesNoChannel) {
    for (const int lateness : {1, 2}) {
        SCOPED_TRACE(lateness == 1 ? "gone at the fit check" : "gone before the channel's event");
        // Each round destroys its capture, so each starts from a fresh fixture.
        ControlFixture f;
        const ClientContext me = client();
        auto [device, radio] = f.attachGatedRadio("gated");
        const engine::CaptureID captureID = f.store->createCapture(device.id, f.center, f.rate, me).id;
        // Taken after the capture was made, so its creation stays out of the events counted below.
        const auto events = f.store->events(EventScopeFilter::daemon(), f.store->seq());

        // Every capture snapshot reads the radio's gains: the gate fires on the lateness-th read.
        std::function<void()> destroy = [&f, captureID] {
            // Runs inside the gains read, in the middle of CreateChannel. The daemon is named as
            // the cause, so the removal is not the caller's own doing.
            f.store->destroyCapture(captureID, ClientContext::daemon());
        };
        // Armed only now, so reads made while the capture was created do not count. For a lateness
        // of 2 the first read merely arms the gate again, and the second one destroys the capture.
        if (lateness == 1)
            radio->armGainsGate(destroy);
        else
            radio->armGainsGate([&radio, destroy] { radio->armGainsGate(destroy); });

        v1::CreateChannelRequest request;
        request.set_capture_id(captureID.string());
        v1::Channel channel;
        auto context = callAs(me);
        const CallOutcome result = outcome(f.stub->CreateChannel(context.get(), request, &channel), *context);
        // Both rounds give the caller the same answer, so a client cannot tell, and need not know,
        // how far the call had come.
        EXPECT_EQ(result.details, "CAPTURE_NOT_FOUND: no such capture");
        ASSERT_TRUE(result.detail.has_value());
        EXPECT_EQ(result.detail->target(), captureID.string());

        const auto state = f.store->snapshot(EventScopeFilter::daemon());
        EXPECT_EQ(state.captures_size(), 0);
        EXPECT_EQ(state.channels_size(), 0);
        // Read after the call has returned and the snapshot is taken, so the removal events are
        // already queued. In the second round a subscriber sees the removal of a channel that was
        // never announced to it, and has to put up with an unknown identifier there.
        const auto seen = describeAll(drain(events));
        // The text with state 0 is the removal, and it must come once: the failing CreateChannel
        // may not announce the capture's end a second time.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "capture:0"), 1) << ::testing::PrintToString(seen);
        // The channel was never announced as made.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "channel:CHANNEL_ACTIVE"), 0);
        // Gone at the fit check, the channel was never added; gone later, it went with the capture.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "channel:0"), lateness == 1 ? 0 : 1)
            << ::testing::PrintToString(seen);
    }
}

} // namespace
} // namespace corvane::server::testing

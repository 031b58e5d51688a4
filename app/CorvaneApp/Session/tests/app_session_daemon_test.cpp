// The session against a real corvaned --no-hardware --no-audio, with the demo recording as its radio
// and a second client beside it. Every wait is on a log line or a field, with a generous bound.

#include "CorvaneClient/Link/ClientStream.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/DaemonMirror.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "CorvaneClient/Text/DemodMode.hpp"
#include "DemoDaemon.hpp"
#include "FakeSystemctl.hpp"
#include "FakeTranscription.hpp"
#include "ManualMainQueue.hpp"
#include "Session/AppLog.hpp"
#include "SessionHarness.hpp"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using corvane::tools::testing::DaemonProcess;
using testing::ManualMainQueue;
using testing::OpenSession;
using testing::SessionHarness;
using testing::countStarting;
using testing::fileText;
using testing::find;
using testing::messages;
using namespace std::chrono_literals;

constexpr uint64_t kDemoCenter = 446'100'000;
// Far outside any capture the demo radio can open.
constexpr int64_t kOutOfCapture = 100'000'000;
// A capture's first start plans its FFTs: slow under the sanitizers on a loaded machine.
constexpr std::chrono::milliseconds kBound = 180s;

class SessionDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto program = DaemonProcess::program();
        if (!program) {
            GTEST_SKIP() << "no corvaned in the build tree";
        }
        daemon_ = std::make_unique<DaemonProcess>(*program);
        other_ = DaemonConnection::open(daemon_->socketPath(), ClientIdentity::fresh("cli", "session-test"));
        recording_ = daemon_->dir() + "/demo";
        std::string out;
        ASSERT_EQ(testing::makeDemoRecording(*daemon_, CORVANE_MAKE_DEMO_IQ, recording_, "1", &out), 0) << out;
        appLog_ = daemon_->dir() + "/state/Corvane/app.log";
    }

    void TearDown() override {
        if (harness_ && harness_->session) {
            harness_->session->stop();
        }
        harness_.reset();
        if (HasFailure() && daemon_) {
            std::cerr << "---- app.log ----\n" << fileText(appLog_) << "---- daemon output ----\n" << daemon_->output();
        }
    }

    // The session on a queue in real time, logging to its own app.log beside the daemon; its live
    // feeds stay off the daemon unless asked.
    OpenSession& session(const std::optional<std::string>& lastBand = std::nullopt, bool liveFeeds = false,
                         std::shared_ptr<EngineAgent> agent = nullptr) {
        harness_ = std::make_unique<SessionHarness>();
        SessionHarness& h = *harness_;
        h.agent = std::move(agent);
        h.queue = std::make_shared<ManualMainQueue>(ManualMainQueue::Time::real);
        h.environment = {{"HOME", daemon_->dir() + "/home"},
                         {"XDG_STATE_HOME", daemon_->dir() + "/state"},
                         {"CORVANE_SOCKET", daemon_->socketPath()},
                         {"CORVANE_BOOKMARKS", daemon_->dir() + "/bookmarks/bookmarks.json"}};
        if (lastBand) {
            h.preferences->values["lastBand"] = *lastBand;
        }
        Services services = h.services();
        services.log = std::make_shared<AppLog>(appLog_, AppLog::Outputs{STDERR_FILENO, false});
        if (liveFeeds) {
            services.feedStreams = nullptr;
        }
        h.session = std::make_unique<OpenSession>(services);
        return static_cast<OpenSession&>(*h.session);
    }

    bool runUntil(const std::function<bool()>& done) { return harness_->queue->runUntil(done, kBound); }
    // Runs the session until the log holds count lines starting with prefix.
    bool runUntilLogged(const std::string& prefix, std::size_t count = 1) {
        return runUntil([&] { return countStarting(messages(appLog_), prefix) >= count; });
    }
    // The started window, once live, holds a channel at 145.5 MHz on the 2 m band.
    void holdTwoMetres(OpenSession& s) {
        const Band* two = Bands::band(145'500'000, Bands::builtIn());
        ASSERT_NE(two, nullptr);
        ASSERT_TRUE(runUntil([&] { return s.fields().connection.status == MirrorConnection::Status::live && !s.fields().busy; }));
        auto first = s.select(*two, 145'500'000);
        ASSERT_TRUE(runUntil([&] {
            const auto& f = s.fields();
            return first.done() && !f.busy && f.heldChannel.id && f.state.channel(*f.heldChannel.id);
        })) << fileText(appLog_);
    }

    template <class Resp, class Req, class Call> Resp control(const Req& req, Call call) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + kBound);
        Resp out;
        const grpc::Status status = (other_->control().*call)(&context, req, &out);
        EXPECT_TRUE(status.ok()) << CorvaneError::fromCall(status, context.GetServerTrailingMetadata()).description();
        return out;
    }
    v1::DeviceDescriptor attachDemo() {
        v1::AttachFileDeviceRequest attach;
        attach.set_path(recording_ + ".cf32");
        attach.set_loop(true);
        return control<v1::DeviceDescriptor>(attach, &v1::Control::Stub::AttachFileDevice);
    }
    v1::Capture demoCapture(const v1::DeviceDescriptor& device) {
        v1::CreateCaptureRequest create;
        create.set_device_id(device.device_id());
        create.set_center_hz(kDemoCenter);
        return control<v1::Capture>(create, &v1::Control::Stub::CreateCapture);
    }
    v1::Channel channel(const std::string& capture, int64_t offset) {
        v1::CreateChannelRequest req;
        req.set_capture_id(capture);
        req.set_mode(v1::NFM);
        req.set_offset_hz(offset);
        // Kept when this client goes quiet: the daemon reaps a silent client's other channels.
        req.set_persistent(true);
        return control<v1::Channel>(req, &v1::Control::Stub::CreateChannel);
    }
    // The demo radio with a capture and a voice channel on it, as another client left them.
    std::pair<v1::Capture, v1::Channel> demoRadio() {
        const auto capture = demoCapture(attachDemo());
        return {capture, channel(capture.capture_id(), 62'500)};
    }

#ifdef CORVANE_FAKE_RTLTCP
    // fake-rtltcp in band mode on a free port (its first line), attached as an rtl_tcp radio.
    v1::DeviceDescriptor attachRtlTcp(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {CORVANE_FAKE_RTLTCP, "--port",  "0",  "--carriers",
                                         "145500000:-30",     "--noise", "-60"};
        args.insert(args.end(), more.begin(), more.end());
        const std::string port = testing::startPrintingPort(&rtlTcp_, args);
        EXPECT_FALSE(port.empty()) << "fake-rtltcp printed no port";
        if (port.empty()) {
            return {};
        }
        v1::AttachDeviceRequest attach;
        attach.mutable_source()->mutable_rtl_tcp()->set_host("127.0.0.1");
        attach.mutable_source()->mutable_rtl_tcp()->set_port(static_cast<uint32_t>(std::stoul(port)));
        return control<v1::DeviceDescriptor>(attach, &v1::Control::Stub::AttachDevice);
    }
    std::unique_ptr<corvane::testing::TestProcess> rtlTcp_;
#endif

    // `corv state --json`: what another terminal reads of the daemon now.
    nlohmann::json corvState() {
        const auto corv = std::filesystem::path(*DaemonProcess::program()).parent_path() / "corv";
        std::string out;
        const int status = testing::runBeside(*daemon_, {corv.string(), "state", "--json"}, &out, 60s);
        EXPECT_EQ(status, 0) << out;
        return nlohmann::json::parse(out, nullptr, false);
    }

    std::unique_ptr<DaemonProcess> daemon_;
    std::shared_ptr<DaemonConnection> other_;
    std::unique_ptr<SessionHarness> harness_;
    std::string recording_;
    std::string appLog_;
};

TEST_F(SessionDaemonTest, AdoptsFollowsShowsOnlyItsOwnRefusalAndComesBackAfterARestart) {
    const auto [capture, voice] = demoRadio();
    OpenSession& s = session();
    auto running = s.start();

    // Start-up, in order.
    ASSERT_TRUE(runUntilLogged("session: adopted capture "));
    auto lines = messages(appLog_);
    const std::size_t started = find(lines, "session: start: socket " + daemon_->socketPath() + ", log " + appLog_);
    const std::size_t live = find(lines, "session: live: corvaned 0.2.0", started);
    const std::size_t adopted = find(lines, "session: adopted capture ", live);
    ASSERT_LT(adopted, lines.size()) << fileText(appLog_);
    EXPECT_TRUE(lines[live].ends_with(", 1 devices, 1 captures")) << lines[live];
    EXPECT_EQ(lines[adopted], "session: adopted capture " + capture.capture_id() + " at 446100000 Hz, 960000 S/s, channel " +
                                  voice.channel_id());
    EXPECT_EQ(s.fields().heldCapture.id, capture.capture_id());
    EXPECT_EQ(s.fields().heldChannel.id, voice.channel_id());

    // Another client's channel on that capture is followed, with a sink of the window's own.
    const auto made = channel(capture.capture_id(), -112'500);
    ASSERT_TRUE(runUntilLogged("session: following " + made.channel_id() + ", made by another terminal"));
    // The window's own sink on it, as the daemon announced it.
    const std::string self = s.selfClientID();
    ASSERT_TRUE(runUntil([&] {
        const auto& f = s.fields();
        if (f.heldChannel.id != made.channel_id() || !f.heldSink.id) {
            return false;
        }
        const v1::ClientInfo* by = f.state.sinkAttachedBy.find(*f.heldSink.id);
        const auto sinks = f.state.sinksOf(made.channel_id());
        return by != nullptr && by->client_id() == self &&
               std::any_of(sinks.begin(), sinks.end(), [&](const v1::Sink& k) { return k.sink_id() == *f.heldSink.id; });
    }));
    ASSERT_TRUE(s.sink());
    EXPECT_EQ(s.sink()->sink_id(), s.fields().heldSink.id);

    // The other client's refused write is heard but not shown; the window's own is.
    auto otherWrites = WriteCoalescer::make(20ms, WriteCoalescer::connectionStream(other_));
    otherWrites->offsetHz(kOutOfCapture, made.channel_id());
    ASSERT_TRUE(runUntil([&] {
        const auto& all = s.fields().state.rejections;
        return std::any_of(all.begin(), all.end(),
                           [&](const Rejection& r) { return r.by.client_id() == other_->identity().id; });
    }));
    EXPECT_FALSE(s.fields().lastError) << s.fields().lastError->description();
    s.fields().writes->offsetHz(-kOutOfCapture, made.channel_id());
    ASSERT_TRUE(runUntil([&] { return s.fields().lastError.has_value(); }));
    EXPECT_EQ(s.fields().lastError->code(), "OFFSET_OUT_OF_CAPTURE");
    lines = messages(appLog_);
    EXPECT_EQ(countStarting(lines, "session: write "), 1u);
    otherWrites->stop();

    // TERM: the link goes once. An orderly stop ends the event stream normally, so the mirror
    // tries again at once ("connecting") and only then finds no daemon.
    EXPECT_EQ(daemon_->stop(), 0);
    ASSERT_TRUE(runUntil([&] { return s.fields().connection.status == MirrorConnection::Status::unavailable; }));
    lines = messages(appLog_);
    const std::size_t down = find(lines, "session: not live: ", adopted);
    ASSERT_LT(down, lines.size()) << fileText(appLog_);
    EXPECT_EQ(lines[down], "session: not live: connecting");
    EXPECT_EQ(countStarting(lines, "session: not live: "), 1u) << fileText(appLog_);

    // The same socket again, with the radio set up anew before the session's next attempt: it
    // comes back live once and adopts the new capture.
    daemon_->start();
    other_ = DaemonConnection::open(daemon_->socketPath(), ClientIdentity::fresh("cli", "session-test"));
    const auto [again, againVoice] = demoRadio();
    ASSERT_TRUE(runUntilLogged("session: adopted capture ", 2));
    lines = messages(appLog_);
    EXPECT_EQ(countStarting(lines, "session: not live: "), 1u) << fileText(appLog_);
    const std::size_t back = find(lines, "session: live: corvaned ", down);
    const std::size_t readopted = find(lines, "session: adopted capture ", back);
    ASSERT_LT(readopted, lines.size()) << fileText(appLog_);
    EXPECT_EQ(countStarting(lines, "session: live: "), 2u) << fileText(appLog_);
    EXPECT_EQ(lines[readopted], "session: adopted capture " + again.capture_id() + " at 446100000 Hz, 960000 S/s, channel " +
                                    againVoice.channel_id());

    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

TEST_F(SessionDaemonTest, TheSpectrumHoldsTheFloorAnotherClientSeesAndComesBackAfterAKill) {
    const auto [capture, voice] = demoRadio();
    OpenSession& s = session(std::nullopt, true);
    auto running = s.start();
    const SpectrumFeed& feed = *s.fields().spectrum;
    ASSERT_TRUE(runUntil([&] { return feed.rows >= 150 && !std::isnan(feed.heldFloor.floorDB); }))
        << fileText(appLog_);
    auto lines = messages(appLog_);
    const std::size_t subscribed = find(lines, "feed: fft strm_");
    ASSERT_LT(subscribed, lines.size());
    EXPECT_TRUE(lines[subscribed].ends_with(": 2048 bins, 30.0 rows/s, DB_U8, centre 446100000 span 960000"))
        << lines[subscribed];
    EXPECT_EQ(feed.waterfall.bins, 2048);
    EXPECT_FALSE(feed.error);
    // The channel's meters come through the telemetry feed and reach the audio levels.
    ASSERT_TRUE(runUntil([&] {
        return s.fields().telemetry->meters > 0 && !std::isnan(s.fields().audioLevels->rmsDB);
    })) << fileText(appLog_);
    EXPECT_EQ(s.fields().telemetry->channel, voice.channel_id());

    // Another client asks for the same rows: the median of its rows' medians is the feed's floor,
    // within a dB.
    auto other = other_->fft(capture.capture_id(), 2048, 30.0, v1::DB_U8, v1::ROW_SNAPSHOT, v1::LATEST_WINS, 512);
    std::vector<float> medians;
    FFTRow row;
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (medians.size() < 150 && std::chrono::steady_clock::now() < until) {
        if (other.rows->buffer().pop(row, {}, 1s) == StreamBuffer<FFTRow>::Pop::item) {
            medians.push_back(SpectrumFold::medianDB(row.levelsDB));
        }
    }
    ASSERT_EQ(medians.size(), 150u);
    other.rows.reset();
    ASSERT_TRUE(runUntil([&] { return feed.rows >= 300; }));
    EXPECT_NEAR(SpectrumFold::medianDB(medians), feed.heldFloor.floorDB, 1.0);

    // kill -9: the stream fails and says so; nothing retries while the capture is gone.
    daemon_->kill();
    ASSERT_TRUE(runUntil([&] { return feed.error.has_value(); })) << fileText(appLog_);
    ASSERT_TRUE(runUntilLogged("feed: fft stream failed: "));

    // The daemon again on the same data: once the window holds a capture again, the rows move and
    // the failure is gone, so the radio's clipping can be named again.
    daemon_->start();
    other_ = DaemonConnection::open(daemon_->socketPath(), ClientIdentity::fresh("cli", "session-test"));
    const auto [again, againVoice] = demoRadio();
    ASSERT_TRUE(runUntilLogged("session: adopted capture ", 2)) << fileText(appLog_);
    ASSERT_TRUE(runUntil([&] { return feed.subscribedCapture == again.capture_id() && feed.rows >= 30; }))
        << fileText(appLog_);
    EXPECT_FALSE(feed.error);
    EXPECT_GE(countStarting(messages(appLog_), "feed: fft strm_"), 2u);

    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

TEST_F(SessionDaemonTest, WithNoCaptureTheLastBandOpensOnTheFileRadioAsTheApp) {
    const auto device = attachDemo();
    // The daemon's own word on who made the capture: its event, heard by the other client.
    auto events = other_->events(other_->state().event_seq(), std::nullopt);
    OpenSession& s = session("70cm");
    auto running = s.start();
    ASSERT_TRUE(runUntil([&] { return s.fields().heldCapture.id && s.fields().state.capture(*s.fields().heldCapture.id); }));
    const auto cap = *s.fields().state.capture(*s.fields().heldCapture.id);
    EXPECT_EQ(cap.device_id(), device.device_id());
    // The band's centre moved into the file radio's one tuning point.
    EXPECT_EQ(cap.center_hz(), kDemoCenter);
    EXPECT_EQ(s.fields().selectedBandID, "70cm");

    std::optional<v1::Event> created;
    using Pop = StreamBuffer<v1::Event>::Pop;
    for (v1::Event e; !created && events->buffer().pop(e, {}, kBound) == Pop::item;) {
        if (e.has_capture() && e.capture().capture_id() == cap.capture_id()) {
            created = e;
        }
    }
    ASSERT_TRUE(created);
    EXPECT_EQ(created->caused_by().kind(), "app");
    EXPECT_EQ(created->caused_by().label(), "Corvane");
    EXPECT_EQ(created->caused_by().client_id(), s.selfClientID());
    // The band's centre lies outside the recording, so the channel opens at the nearest edge the
    // capture holds rather than being refused.
    ASSERT_TRUE(runUntil([&] { return s.fields().heldChannel.id && s.fields().state.channel(*s.fields().heldChannel.id); }));
    const auto own = *s.fields().state.channel(*s.fields().heldChannel.id);
    EXPECT_EQ(own.capture_id(), cap.capture_id());
    EXPECT_EQ(own.owner().client_id(), s.selfClientID());
    EXPECT_LE(std::abs(own.offset_hz()), static_cast<int64_t>(cap.sample_rate() / 2));
    EXPECT_FALSE(s.fields().lastError) << s.fields().lastError->description();
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

TEST_F(SessionDaemonTest, TheBandOnTheFileRadioSetsItsSquelchAndATuneMovesTheChannelAsAnotherClientSees) {
    attachDemo();
    OpenSession& s = session("70cm", true);
    auto running = s.start();
    ASSERT_TRUE(runUntil([&] {
        const auto& f = s.fields();
        return f.heldChannel.id && f.state.channel(*f.heldChannel.id) && f.heldSink.id && !f.busy;
    })) << fileText(appLog_);
    // The auto measure waits for two rows of the band's capture and writes the squelch.
    ASSERT_TRUE(runUntilLogged("session: auto squelch ")) << fileText(appLog_);
    const std::string id = *s.fields().heldChannel.id;
    const auto seen = [&](const std::function<bool(const v1::GetStateResponse&, const v1::Channel&)>& ok) {
        return runUntil([&] {
            const v1::GetStateResponse st = other_->state();
            const auto ch = std::find_if(st.channels().begin(), st.channels().end(),
                                         [&](const v1::Channel& c) { return c.channel_id() == id; });
            return ch != st.channels().end() && ok(st, *ch);
        });
    };
    // corv state: one capture at the file radio's one centre, the NFM channel inside it with its
    // squelch, and a sink on it.
    EXPECT_TRUE(seen([&](const v1::GetStateResponse& st, const v1::Channel& ch) {
        const auto sink = std::find_if(st.sinks().begin(), st.sinks().end(),
                                       [&](const v1::Sink& k) { return k.channel_id() == id; });
        return st.captures_size() == 1 && st.captures(0).center_hz() == kDemoCenter && ch.mode() == v1::NFM &&
               ch.bandwidth_hz() == 12'500 && ch.squelch_source() == v1::SQUELCH_AUTO && sink != st.sinks().end() &&
               std::abs(ch.offset_hz()) <= static_cast<int64_t>(st.captures(0).sample_rate() / 2);
    })) << fileText(appLog_);

    // The demo's voice: a tune inside the capture moves only the offset.
    s.tune(446'162'500, false);
    EXPECT_TRUE(seen([](const v1::GetStateResponse& st, const v1::Channel& ch) {
        return ch.offset_hz() == 62'500 && st.captures(0).center_hz() == kDemoCenter;
    })) << fileText(appLog_);
    EXPECT_TRUE(runUntil([&] { return !s.fields().requestedHz; }));

    // The mode menu's AM: 12.5 kHz is not an AM width, so AM's own default comes with it.
    s.setMode(v1::AM);
    EXPECT_TRUE(seen([](const v1::GetStateResponse&, const v1::Channel& ch) {
        return ch.mode() == v1::AM && ch.bandwidth_hz() == DemodMode::defaultBandwidthHz(v1::AM);
    })) << fileText(appLog_);
    EXPECT_FALSE(s.fields().lastError) << s.fields().lastError->description();

    // Stop listening gives the radio back: no capture is left.
    auto stopped = s.stopListening();
    ASSERT_TRUE(runUntil([&] { return stopped.done(); }));
    ASSERT_TRUE(runUntilLogged("session: stopped; radio free")) << fileText(appLog_);
    EXPECT_TRUE(runUntil([&] { return other_->state().captures_size() == 0; }));
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

#ifdef CORVANE_FAKE_RTLTCP
TEST_F(SessionDaemonTest, TheChosenRtlTcpRadioTakesTheBandAndATunePastItsEdgeMovesTheCentreOnce) {
    attachDemo();
    const auto rtl = attachRtlTcp();
    ASSERT_FALSE(rtl.device_id().empty());

    OpenSession& s = session();
    auto running = s.start();
    ASSERT_TRUE(runUntil([&] {
        return s.fields().connection.status == MirrorConnection::Status::live && s.fields().state.devices.size() == 2;
    }));
    // Both radios are free: the one chosen is the one used.
    auto chosen = s.choose(rtl);
    ASSERT_TRUE(runUntil([&] { return chosen.done(); }));
    const Band* two = Bands::band(145'500'000, Bands::builtIn());
    ASSERT_NE(two, nullptr);
    auto select = s.select(*two, std::nullopt);
    ASSERT_TRUE(runUntil([&] {
        const auto& f = s.fields();
        return select.done() && !f.busy && f.heldChannel.id && f.state.channel(*f.heldChannel.id);
    })) << fileText(appLog_);
    const auto cap = *s.fields().state.capture(*s.fields().heldCapture.id);
    EXPECT_EQ(cap.device_id(), rtl.device_id());
    // The capture moved to the band and the channel with it: the daemon keeps a channel's own
    // frequency when the centre moves, so the offset had to be written too.
    EXPECT_TRUE(runUntil([&] {
        const auto st = other_->state();
        return st.captures_size() == 1 && st.channels_size() == 1 &&
               st.captures(0).center_hz() + static_cast<uint64_t>(st.channels(0).offset_hz()) == s.tunedHz().value_or(0) &&
               two->contains(s.tunedHz().value_or(0));
    })) << fileText(appLog_);

    // Past the capture's upper edge: the centre moves once, and the move is confirmed.
    const uint64_t past = cap.center_hz() + cap.sample_rate() / 2 + 100'000;
    s.tune(past, false);
    ASSERT_TRUE(runUntil([&] {
        const auto st = other_->state();
        return st.captures_size() == 1 && st.captures(0).center_hz() != cap.center_hz() && !s.fields().requestedHz;
    })) << fileText(appLog_);
    const auto lines = messages(appLog_);
    EXPECT_EQ(countStarting(lines, "tune: centre " + std::to_string(cap.center_hz()) + " -> "), 1u) << fileText(appLog_);
    const std::size_t moved = find(lines, "tune: centre " + std::to_string(cap.center_hz()) + " -> ");
    ASSERT_LT(moved, lines.size());
    EXPECT_TRUE(lines[moved].ends_with(" Hz for " + std::to_string(past) + " Hz")) << lines[moved];
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("not confirmed") != std::string::npos; }),
              0);
    const auto st = other_->state();
    const auto ch = std::find_if(st.channels().begin(), st.channels().end(),
                                 [&](const v1::Channel& c) { return c.channel_id() == *s.fields().heldChannel.id; });
    ASSERT_NE(ch, st.channels().end());
    EXPECT_EQ(st.captures(0).center_hz() + static_cast<uint64_t>(ch->offset_hz()), past);
    EXPECT_FALSE(s.fields().lastError) << s.fields().lastError->description();
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

// The device menu from the file radio to rtl_tcp and back, twice: each switch closes the capture it
// leaves, as another client sees, and tunes a band the new radio reaches, with no refusal shown.
TEST_F(SessionDaemonTest, ASwitchOfRadioAndBackClosesWhatItLeavesAndTheNextSwitchTunes) {
    const auto demo = attachDemo();
    OpenSession& s = session("70cm");
    auto running = s.start();
    const auto heldOn = [&](const v1::DeviceDescriptor& radio) {
        const auto& f = s.fields();
        const auto cap = s.capture();
        return !f.busy && cap && cap->device_id() == radio.device_id() && f.heldChannel.id &&
               f.state.channel(*f.heldChannel.id) && s.tunedHz();
    };
    ASSERT_TRUE(runUntil([&] { return heldOn(demo); })) << fileText(appLog_);
    const auto rtl = attachRtlTcp();
    ASSERT_FALSE(rtl.device_id().empty());
    const auto capturesOn = [&](const v1::DeviceDescriptor& radio) {
        const auto st = other_->state();
        return std::count_if(st.captures().begin(), st.captures().end(),
                             [&](const v1::Capture& c) { return c.device_id() == radio.device_id(); });
    };
    const auto refusals = [&] {
        const auto lines = messages(appLog_);
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("what this radio tunes") != std::string::npos;
        });
    };
    const Band* fm = Bands::band(98'000'000, Bands::builtIn());
    ASSERT_NE(fm, nullptr);

    auto toRtl = s.choose(rtl);
    ASSERT_TRUE(runUntil([&] { return toRtl.done() && heldOn(rtl); })) << fileText(appLog_);
    EXPECT_TRUE(runUntil([&] { return capturesOn(demo) == 0; })) << fileText(appLog_);
    auto onFm = s.select(*fm, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return onFm.done() && heldOn(rtl) && fm->contains(*s.tunedHz()); }))
        << fileText(appLog_);

    // Back to the file radio, which tunes only its own centre: FM is beyond it, so the band that
    // holds that centre opens, and the rtl_tcp capture is gone.
    auto toDemo = s.choose(demo);
    ASSERT_TRUE(runUntil([&] { return toDemo.done() && heldOn(demo); })) << fileText(appLog_);
    EXPECT_EQ(s.fields().selectedBandID, "70cm");
    EXPECT_TRUE(runUntil([&] { return capturesOn(rtl) == 0; })) << fileText(appLog_);
    const auto st = corvState();
    ASSERT_TRUE(st.is_object());
    for (const auto& cap : st.value("captures", nlohmann::json::array())) {
        EXPECT_EQ(cap.value("deviceId", std::string()), demo.device_id()) << st.dump(2);
    }

    auto again = s.choose(rtl);
    ASSERT_TRUE(runUntil([&] { return again.done() && heldOn(rtl); })) << fileText(appLog_);
    EXPECT_TRUE(runUntil([&] { return capturesOn(demo) == 0; })) << fileText(appLog_);
    EXPECT_EQ(refusals(), 0) << fileText(appLog_);
    EXPECT_FALSE(s.fields().notice && s.fields().notice->find("what this radio tunes") != std::string::npos)
        << *s.fields().notice;
    EXPECT_FALSE(s.fields().lastError) << s.fields().lastError->description();
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

// A remote radio over a slow link: opened again, it takes 18 s to send its header, longer than the
// link's 10 s call bound. The band move waits for it and holds what the daemon made, which corv
// lists as the app's, with nothing left over.
TEST_F(SessionDaemonTest, ABandMoveOnARadioSlowerToOpenThanTheCallBoundHoldsWhatTheDaemonMade) {
    const auto rtl = attachRtlTcp({"--reopened-header-byte-ms", "1500"});
    ASSERT_FALSE(rtl.device_id().empty());
    // Another client's capture, ended: the radio is closed, so the next capture opens it again.
    v1::CreateCaptureRequest create;
    create.set_device_id(rtl.device_id());
    create.set_center_hz(145'000'000);
    v1::DestroyCaptureRequest destroy;
    destroy.set_capture_id(control<v1::Capture>(create, &v1::Control::Stub::CreateCapture).capture_id());
    control<v1::Empty>(destroy, &v1::Control::Stub::DestroyCapture);

    OpenSession& s = session();
    auto running = s.start();
    ASSERT_TRUE(runUntil([&] { return s.fields().connection.status == MirrorConnection::Status::live; }));
    auto chosen = s.choose(rtl);
    ASSERT_TRUE(runUntil([&] { return chosen.done(); }));
    const Band* two = Bands::band(145'500'000, Bands::builtIn());
    ASSERT_NE(two, nullptr);
    const auto asked = std::chrono::steady_clock::now();
    auto select = s.select(*two, std::nullopt);
    ASSERT_TRUE(runUntil([&] {
        const auto& f = s.fields();
        return select.done() && !f.busy && f.heldChannel.id && f.state.channel(*f.heldChannel.id) && s.sink();
    })) << fileText(appLog_);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, DaemonConnection::unaryDeadline)
        << "the open was not slow";
    EXPECT_FALSE(s.fields().lastError) << s.fields().lastError->description();
    const std::string self = s.selfClientID();
    const auto st = corvState();
    ASSERT_TRUE(st.is_object()) << "corv state --json printed no JSON";
    ASSERT_EQ(st.value("captures", nlohmann::json::array()).size(), 1u) << st.dump(2);
    const auto& cap = st["captures"][0];
    EXPECT_EQ(cap.value("captureId", std::string()), s.fields().heldCapture.id.value_or(""));
    EXPECT_EQ(cap["createdBy"].value("clientId", std::string()), self);
    ASSERT_EQ(st.value("channels", nlohmann::json::array()).size(), 1u) << st.dump(2);
    EXPECT_EQ(st["channels"][0].value("channelId", std::string()), s.fields().heldChannel.id.value_or(""));
    ASSERT_EQ(st.value("sinks", nlohmann::json::array()).size(), 1u) << st.dump(2);
    EXPECT_EQ(st["sinks"][0].value("sinkId", std::string()), s.fields().heldSink.id.value_or(""));
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

TEST_F(SessionDaemonTest, ABandMoveThatWouldCutARecordingAsksAndCancelKeepsTheCentre) {
    const auto rtl = attachRtlTcp();
    ASSERT_FALSE(rtl.device_id().empty());
    OpenSession& s = session();
    auto running = s.start();
    ASSERT_NO_FATAL_FAILURE(holdTwoMetres(s));
    const std::string channelID = *s.fields().heldChannel.id;
    const uint64_t centre = s.capture()->center_hz();

    // corv record on the app's frequency: another client records the window's channel.
    v1::StartJobRequest record;
    record.mutable_record()->set_channel_id(channelID);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + kBound);
    v1::Job job;
    ASSERT_TRUE(other_->jobs().StartJob(&context, record, &job).ok());
    ASSERT_TRUE(runUntil([&] {
        return std::any_of(s.fields().state.jobs.begin(), s.fields().state.jobs.end(),
                           [&](const v1::Job& j) { return j.job_id() == job.job_id(); });
    }));

    const Band* elsewhere = Bands::band(433'500'000, Bands::builtIn());
    ASSERT_NE(elsewhere, nullptr);
    auto asked = s.select(*elsewhere, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return asked.done() && s.fields().retuneQuestion.has_value(); }));
    EXPECT_NE(s.fields().retuneQuestion->words.find(job.job_id()), std::string::npos) << s.fields().retuneQuestion->words;
    EXPECT_EQ(s.fields().retuneQuestion->proceedLabel, "Move anyway");
    s.answerRetune(false);
    EXPECT_TRUE(runUntil([&] { return !s.fields().retuneQuestion; }));
    EXPECT_EQ(other_->state().captures(0).center_hz(), centre);

    // Asked again, moved anyway: the centre moves to the other band.
    auto again = s.select(*elsewhere, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return again.done() && s.fields().retuneQuestion.has_value(); }));
    s.answerRetune(true);
    EXPECT_TRUE(runUntil([&] {
        const auto st = other_->state();
        return st.captures_size() == 1 && elsewhere->contains(st.captures(0).center_hz()) && !s.fields().busy;
    })) << fileText(appLog_);
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

TEST_F(SessionDaemonTest, ASweepPausesTheChannelPutsItBackAndItsHitsTuneAndKeepAnotherClientsBookmark) {
    const auto rtl = attachRtlTcp();
    ASSERT_FALSE(rtl.device_id().empty());
    OpenSession& s = session();
    auto running = s.start();
    const Band* two = Bands::band(145'500'000, Bands::builtIn());
    ASSERT_NE(two, nullptr);
    ASSERT_TRUE(runUntil([&] { return s.fields().connection.status == MirrorConnection::Status::live && !s.fields().busy; }));
    auto first = s.select(*two, 145'200'000);
    ASSERT_TRUE(runUntil([&] {
        const auto& f = s.fields();
        return first.done() && !f.busy && f.heldChannel.id && f.state.channel(*f.heldChannel.id) &&
               s.tunedHz() == 145'200'000u;
    })) << fileText(appLog_);

    s.scanBand(*two);
    ASSERT_TRUE(runUntil([&] { return s.fields().sweep && !s.fields().sweep->jobID.empty(); })) << fileText(appLog_);
    const std::string jobID = s.fields().sweep->jobID;
    // corv jobs: the scan job is listed.
    {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + kBound);
        v1::ListJobsResponse listed;
        ASSERT_TRUE(other_->jobs().ListJobs(&context, v1::ListJobsRequest(), &listed).ok());
        EXPECT_TRUE(std::any_of(listed.jobs().begin(), listed.jobs().end(),
                                [&](const v1::Job& j) { return j.job_id() == jobID && j.has_scan(); }));
    }
    // corv bookmarks add while the sweep runs.
    const std::string bookmarks = daemon_->dir() + "/bookmarks/bookmarks.json";
    BookmarkStore other(bookmarks);
    other.load();
    const Bookmark theirs = other.add("Theirs", 433'500'000, v1::NFM, 12'500);
    other.save();

    ASSERT_TRUE(runUntil([&] { return s.fields().sweep && s.fields().sweep->restored && !s.fields().busy; }))
        << fileText(appLog_);
    // The listening is back where it was.
    EXPECT_TRUE(runUntil([&] { return s.tunedHz() == 145'200'000u; })) << fileText(appLog_);
    const auto* found = std::get_if<SweepOutcome::Found>(&s.fields().sweep->outcome->value);
    ASSERT_NE(found, nullptr) << fileText(appLog_);
    ASSERT_FALSE(found->result.hits.empty());
    const SweepHit hit = found->result.hits.front();
    s.tune(hit);
    EXPECT_TRUE(runUntil([&] { return s.tunedHz() == hit.tuneHz(); })) << fileText(appLog_);
    auto kept = s.bookmark(hit);
    ASSERT_TRUE(runUntil([&] { return kept.done(); }));
    EXPECT_FALSE(s.fields().lastError) << s.fields().lastError->description();
    BookmarkStore saved(bookmarks);
    saved.load();
    EXPECT_EQ(saved.bookmarks().size(), 2u);
    EXPECT_EQ(saved.bookmarks().count(theirs.ID), 1u);
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

TEST_F(SessionDaemonTest, TwoSecondsOfDragPastTheEdgePanAtMostOncePerThreeTenths) {
    const auto rtl = attachRtlTcp();
    ASSERT_FALSE(rtl.device_id().empty());
    OpenSession& s = session();
    auto running = s.start();
    ASSERT_NO_FATAL_FAILURE(holdTwoMetres(s));
    const auto cap = *s.capture();
    // 200 events at 100 Hz, from inside the upper edge outwards, 5 kHz apart.
    const uint64_t from = cap.center_hz() + cap.sample_rate() / 2 - 100'000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        s.chartDrag(from + static_cast<uint64_t>(i) * 5'000, i == 199);
        const auto until = start + (i + 1) * 10ms;
        runUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }
    ASSERT_TRUE(runUntilLogged("tune: drag end at ")) << fileText(appLog_);
    const auto lines = messages(appLog_);
    const auto pans = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("tune: pan ") && l.find(" under a drag at ") != std::string::npos;
    });
    EXPECT_GE(pans, 1) << fileText(appLog_);
    EXPECT_LE(pans, 7) << fileText(appLog_);
    EXPECT_FALSE(s.fields().lastError) << s.fields().lastError->description();
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

TEST_F(SessionDaemonTest, AGainSetOnTheRadioIsRememberedForItByTheNextApp) {
    const auto rtl = attachRtlTcp();
    ASSERT_FALSE(rtl.device_id().empty());
    const Band* two = Bands::band(145'500'000, Bands::builtIn());
    ASSERT_NE(two, nullptr);
    const std::string key = "gain." + rtl.device_id() + ".TUNER";
    const auto gainOf = [&](const v1::GetStateResponse& st) -> std::optional<v1::GainState> {
        if (st.captures_size() != 1) {
            return std::nullopt;
        }
        for (const auto& g : st.captures(0).gains()) {
            if (g.element() == "TUNER") {
                return g;
            }
        }
        return std::nullopt;
    };
    std::map<std::string, std::string> remembered;
    {
        OpenSession& s = session();
        auto running = s.start();
        ASSERT_TRUE(runUntil([&] { return s.fields().connection.status == MirrorConnection::Status::live && !s.fields().busy; }));
        auto first = s.select(*two, 145'500'000);
        ASSERT_TRUE(runUntil([&] { return first.done() && !s.fields().busy && s.capture(); })) << fileText(appLog_);
        s.setGain("TUNER", 33.8);
        EXPECT_EQ(harness_->preferences->values[key], "33.8");
        EXPECT_TRUE(runUntil([&] {
            const auto g = gainOf(other_->state());
            return g && !g->auto_() && std::abs(g->db() - 33.8) < 0.05;
        })) << fileText(appLog_);
        auto stopped = s.stopListening();
        ASSERT_TRUE(runUntil([&] { return stopped.done() && other_->state().captures_size() == 0; })) << fileText(appLog_);
        s.stop();
        ASSERT_TRUE(runUntil([&] { return running.done(); }));
        remembered = harness_->preferences->values;
    }
    // A fresh app with the same preferences on the same radio.
    OpenSession& s = session();
    harness_->preferences->values = remembered;
    auto running = s.start();
    ASSERT_TRUE(runUntil([&] { return s.fields().connection.status == MirrorConnection::Status::live && !s.fields().busy; }));
    auto again = s.select(*two, 145'500'000);
    ASSERT_TRUE(runUntil([&] { return again.done() && !s.fields().busy && s.capture(); })) << fileText(appLog_);
    EXPECT_TRUE(runUntilLogged("gain: TUNER 33.8 dB, remembered for this radio")) << fileText(appLog_);
    EXPECT_TRUE(runUntil([&] {
        const auto g = gainOf(other_->state());
        return g && !g->auto_() && std::abs(g->db() - 33.8) < 0.05;
    })) << fileText(appLog_);
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}
#endif

// Restart engine beside a real daemon: refused while a daemon the unit did not start answers on the
// socket (corv still reads that daemon), and done once that daemon has gone.
TEST_F(SessionDaemonTest, RestartEngineRefusesAHandStartedDaemonAndRestartsOnceItHasGone) {
    demoRadio();
    testing::FakeSystemctl systemctl("MainPID=0\n");
    testing::AgentTree tree;
    tree.config.socketPath = daemon_->socketPath();
    OpenSession& s = session(std::nullopt, false, std::make_shared<EngineAgent>(tree.config));
    auto running = s.start();
    ASSERT_TRUE(runUntil([&] { return s.fields().connection.status == MirrorConnection::Status::live; }));
    const auto before = corvState();
    ASSERT_TRUE(before.is_object());
    const std::string pid = before["daemon"]["pid"].dump();

    auto refused = s.restartEngine();
    ASSERT_TRUE(runUntil([&] { return refused.done(); }));
    ASSERT_TRUE(s.fields().lastError);
    EXPECT_EQ(s.fields().lastError->message(),
              "Could not restart the engine: the daemon on " + daemon_->socketPath() +
                  " was not started by the systemd unit; stop it with corv daemon "
                  "stop");
    const auto calls = systemctl.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "--user restart com.quenlo.daemon.service"), 0);
    const auto after = corvState();
    ASSERT_TRUE(after.is_object());
    EXPECT_EQ(after["daemon"]["pid"].dump(), pid) << "the hand-started daemon still serves";

    // That daemon stopped: nothing answers, so the unit is restarted.
    EXPECT_EQ(daemon_->stop(), 0);
    ASSERT_TRUE(
        runUntil([&] { return s.fields().connection.status == MirrorConnection::Status::unavailable; }));
    s.store(Field::lastError, s.f_.lastError, std::optional<CorvaneError>());
    auto restarted = s.restartEngine();
    ASSERT_TRUE(runUntil([&] { return restarted.done(); }));
    EXPECT_FALSE(s.fields().lastError) << s.fields().lastError->description();
    const auto later = systemctl.calls();
    EXPECT_EQ(std::count(later.begin(), later.end(), "--user restart com.quenlo.daemon.service"), 1);
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

TEST_F(SessionDaemonTest, WithoutARadioABandSaysSo) {
    OpenSession& s = session();
    auto running = s.start();
    ASSERT_TRUE(runUntil([&] { return s.fields().connection.status == MirrorConnection::Status::live; }));
    const Band* band = Bands::band(145'500'000, Bands::builtIn());
    ASSERT_NE(band, nullptr);
    auto select = s.select(*band, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return select.done() && !s.fields().busy; }));
    ASSERT_TRUE(s.fields().lastError);
    EXPECT_EQ(s.fields().lastError->message(), "No radio is plugged in");
    EXPECT_EQ(other_->state().captures_size(), 0);
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

TEST_F(SessionDaemonTest, KeysGoToTheDaemonsCredentialsAndNeverIntoTheLog) {
    OpenSession& s = session();
    auto running = s.start();
    ASSERT_TRUE(runUntil([&] { return s.fields().connection.status == MirrorConnection::Status::live; }));
    const auto run = [&](auto task) {
        EXPECT_TRUE(runUntil([&] { return task.done(); }));
        return task.await_resume();
    };
    EXPECT_FALSE(run(s.addKey("anthropic", SecretText(""), "", "")));
    EXPECT_EQ(s.fields().settingsNotice, "Could not add the Anthropic key: the anthropic key is empty");

    // A local endpoint nothing listens on: the check cannot run, and the key is still stored.
    const std::string secret = "sk-e2e-this-is-the-secret-7315";
    EXPECT_TRUE(run(s.addKey("openai", SecretText(secret), "mine", "http://127.0.0.1:9/v1")));
    ASSERT_TRUE(s.fields().settingsNotice);
    EXPECT_TRUE(s.fields().settingsNotice->starts_with("OpenAI-compatible key \u20267315 added")) << *s.fields().settingsNotice;
    auto removed = s.removeKey("openai");
    ASSERT_TRUE(runUntil([&] { return removed.done(); }));
    EXPECT_EQ(s.fields().settingsNotice, "OpenAI key removed; anything that was using it has stopped.");

    const auto lines = messages(appLog_);
    EXPECT_EQ(countStarting(lines, "ai: "), 3u) << fileText(appLog_);
    EXPECT_EQ(fileText(appLog_).find(secret), std::string::npos);
    EXPECT_EQ(daemon_->output().find(secret), std::string::npos);
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}


TEST_F(SessionDaemonTest, RecordsTheTunedChannelListsItPlaysItsPartAndDeletesIt) {
    const auto [capture, voice] = demoRadio();
    OpenSession& s = session();
    auto running = s.start();
    ASSERT_TRUE(runUntilLogged("session: adopted capture "));
    ASSERT_EQ(s.tunedHz(), 446'162'500u);

    // On: the job starts, the mirror shows it and the switch lets go of its click.
    auto on = s.setRecording(true);
    ASSERT_TRUE(runUntil([&] { return on.done(); }));
    ASSERT_TRUE(runUntilLogged("record: switch let go of its on click at 446162500 Hz NFM: the job's event agrees"));
    auto lines = messages(appLog_);
    const std::size_t started = find(lines, "record: job_");
    ASSERT_LT(started, lines.size()) << fileText(appLog_);
    EXPECT_NE(lines[started].find(" started: 446162500 Hz NFM "), std::string::npos) << lines[started];
    EXPECT_TRUE(lines[started].ends_with(", gated by squelch")) << lines[started];
    const auto job = s.recordingJob();
    ASSERT_TRUE(job);
    const std::string id = job->job_id();
    EXPECT_EQ(s.tunedRecordingIDs().front(), id);

    // A few seconds of the demo's voice, then off: the job ends CANCELLED, made by the app.
    harness_->queue->runUntil([] { return false; }, 8s);
    auto off = s.setRecording(false);
    ASSERT_TRUE(runUntil([&] { return off.done(); }));
    ASSERT_TRUE(runUntilLogged("record: " + id + " stopped: "));
    ASSERT_TRUE(runUntil([&] {
        const auto& jobs = s.fields().state.jobs;
        return std::any_of(jobs.begin(), jobs.end(),
                           [&](const v1::Job& j) { return j.job_id() == id && j.state() == v1::CANCELLED; });
    }));
    EXPECT_FALSE(s.recordingJob());

    // Listed, its manifest read from the daemon's folder.
    ASSERT_TRUE(runUntil([&] {
        const auto& r = s.fields().recordings;
        return std::any_of(r.begin(), r.end(), [&](const RecordingSummary& x) { return x.jobID == id; }) &&
               s.fields().manifests.contains(id) && !s.fields().manifests.at(id).parts.empty();
    })) << fileText(appLog_);
    const RecordingManifest manifest = s.fields().manifests.at(id);
    const std::string part = manifest.uriOf(manifest.parts.front());

    // Its first part plays through the daemon at the session's volume and ends.
    auto play = s.play(part, std::nullopt);
    ASSERT_TRUE(runUntil([&] { return play.done(); }));
    ASSERT_TRUE(runUntilLogged("playback: pb_"));
    ASSERT_TRUE(runUntil([&] { return !s.fields().partPlayback.playingURI; })) << fileText(appLog_);
    lines = messages(appLog_);
    const std::size_t playing = find(lines, "playback: pb_");
    ASSERT_LT(playing, lines.size());
    EXPECT_NE(lines[playing].find(" playing " + part + ": "), std::string::npos) << lines[playing];
    EXPECT_EQ(countStarting(lines, "playback: " + lines[playing].substr(10, lines[playing].find(' ', 10) - 10) + " ended"),
              1u)
        << fileText(appLog_);
    EXPECT_EQ(s.fields().notice, std::nullopt) << *s.fields().notice;

    // Another terminal records the same channel: it lands in the library with no action in the app.
    v1::StartJobRequest record;
    *record.mutable_record() = Recordings::config(446'162'500, v1::NFM, 12'500, std::nan(""));
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + kBound);
    v1::Job theirs;
    ASSERT_TRUE(other_->jobs().StartJob(&context, record, &theirs).ok());
    ASSERT_TRUE(runUntil([&] {
        const auto& r = s.fields().recordings;
        return std::any_of(r.begin(), r.end(), [&](const RecordingSummary& x) {
            return x.jobID == theirs.job_id() && x.frequencyHz == 446'162'500;
        });
    })) << fileText(appLog_);
    EXPECT_EQ(s.recordingJob()->job_id(), theirs.job_id()) << "it records the tuned channel";

    // Deleted: the daemon frees its bytes, the library forgets it; a second delete is refused.
    auto gone = s.deleteRecording(manifest.uri);
    ASSERT_TRUE(runUntil([&] { return gone.done(); }));
    ASSERT_TRUE(runUntilLogged("record: deleted " + manifest.uri + ": "));
    ASSERT_TRUE(runUntil([&] { return !s.fields().manifests.contains(id); }));
    EXPECT_FALSE(std::filesystem::exists(daemon_->dir() + "/recordings/" + id));
    auto again = s.deleteRecording(manifest.uri);
    ASSERT_TRUE(runUntil([&] { return again.done(); }));
    ASSERT_TRUE(s.fields().notice);
    EXPECT_TRUE(s.fields().notice->starts_with("Could not delete the recording: ")) << *s.fields().notice;

    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

// The daemon stopped in its tracks, as a loaded machine can hold it, until released; released
// however the test ends, so the daemon can stop.
struct HeldDaemon {
    pid_t pid;
    explicit HeldDaemon(pid_t held) : pid(held) { EXPECT_EQ(::kill(pid, SIGSTOP), 0); }
    HeldDaemon(const HeldDaemon&) = delete;
    HeldDaemon& operator=(const HeldDaemon&) = delete;
    ~HeldDaemon() { release(); }
    void release() {
        if (pid > 0) {
            EXPECT_EQ(::kill(std::exchange(pid, -1), SIGCONT), 0);
        }
    }
};

// A daemon held past the link's call bound: the record switch's job and the clip's playback, with
// the live sink's detach before it, are waited for, so what the daemon starts once it goes on is
// the window's, with no refusal shown.
TEST_F(SessionDaemonTest, ARecordingAndAClipAskedOfADaemonHeldPastTheCallBoundAreTheWindows) {
    const auto [capture, voice] = demoRadio();
    OpenSession& s = session();
    auto running = s.start();
    ASSERT_TRUE(runUntilLogged("session: adopted capture "));
    // The adopted channel plays once unmuted: the window's own sink, for the clip to detach.
    auto unmute = s.toggleMute();
    ASSERT_TRUE(runUntil([&] { return unmute.done() && s.sink().has_value(); })) << fileText(appLog_);
    const auto pastTheBound = DaemonConnection::unaryDeadline + 3s;

    std::optional<HeldDaemon> held(std::in_place, daemon_->pid());
    auto on = s.setRecording(true);
    EXPECT_FALSE(harness_->queue->runUntil([&] { return on.done(); }, pastTheBound))
        << "the switch gave up on the daemon: " << fileText(appLog_);
    held.reset();
    ASSERT_TRUE(runUntil([&] { return on.done(); }));
    EXPECT_EQ(s.fields().notice, std::nullopt) << *s.fields().notice;
    ASSERT_EQ(s.fields().switchStartedJobs.size(), 1u) << fileText(appLog_);
    const std::string id = *s.fields().switchStartedJobs.begin();
    ASSERT_TRUE(runUntil([&] { return s.recordingJob() && s.recordingJob()->job_id() == id; }))
        << fileText(appLog_);
    EXPECT_EQ(s.recordingJob()->created_by().client_id(), s.selfClientID());
    EXPECT_EQ(countStarting(messages(appLog_), "record: " + id + " started: 446162500 Hz NFM "), 1u)
        << fileText(appLog_);

    // A few seconds of the demo's voice, then off, and its first part once listed.
    harness_->queue->runUntil([] { return false; }, 8s);
    auto off = s.setRecording(false);
    ASSERT_TRUE(runUntil([&] { return off.done(); }));
    ASSERT_TRUE(runUntil([&] {
        return s.fields().manifests.contains(id) && !s.fields().manifests.at(id).parts.empty() &&
               !s.recordingJob();
    })) << fileText(appLog_);
    const RecordingManifest manifest = s.fields().manifests.at(id);
    const std::string part = manifest.uriOf(manifest.parts.front());
    const auto sink = s.sink();
    ASSERT_TRUE(sink);

    held.emplace(daemon_->pid());
    auto play = s.play(part, std::nullopt);
    EXPECT_FALSE(harness_->queue->runUntil([&] { return play.done(); }, pastTheBound))
        << "the clip gave up on the daemon: " << fileText(appLog_);
    held.reset();
    ASSERT_TRUE(runUntil([&] { return play.done(); }));
    EXPECT_EQ(s.fields().notice, std::nullopt) << *s.fields().notice;
    const auto lines = messages(appLog_);
    EXPECT_EQ(countStarting(lines, "playback: live sink " + sink->sink_id() + " detached for the clip"), 1u)
        << fileText(appLog_);
    const std::size_t playing = find(lines, "playback: pb_");
    ASSERT_LT(playing, lines.size()) << fileText(appLog_);
    EXPECT_NE(lines[playing].find(" playing " + part + ": "), std::string::npos) << lines[playing];
    ASSERT_TRUE(runUntil([&] { return !s.fields().partPlayback.playingURI; })) << fileText(appLog_);

    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

// Stops asked of a daemon held past the link's call bound: the recording's job and the channel are
// waited for, so they end once the daemon goes on, with no failure shown.
TEST_F(SessionDaemonTest, ARecordingAndAChannelStoppedOnADaemonHeldPastTheCallBoundEndWithoutAFailure) {
    const auto [capture, voice] = demoRadio();
    OpenSession& s = session();
    auto running = s.start();
    ASSERT_TRUE(runUntilLogged("session: adopted capture "));
    auto on = s.setRecording(true);
    ASSERT_TRUE(runUntil([&] { return on.done() && s.recordingJob().has_value(); })) << fileText(appLog_);
    const std::string id = s.recordingJob()->job_id();
    // A listing asked after the stop has the bound: its end while the daemon is still held means a
    // stop with the same bound would have given up by then.
    const auto pastTheBound = [&] {
        auto look = s.anyRecordingURI();
        return runUntil([&] { return look.done(); });
    };

    std::optional<HeldDaemon> held(std::in_place, daemon_->pid());
    auto off = s.setRecording(false);
    ASSERT_TRUE(pastTheBound()) << fileText(appLog_);
    EXPECT_FALSE(off.done()) << "the stop gave up on the daemon: " << fileText(appLog_);
    held.reset();
    ASSERT_TRUE(runUntil([&] { return off.done() && !s.recordingJob(); })) << fileText(appLog_);
    EXPECT_EQ(s.fields().notice, std::nullopt) << *s.fields().notice;
    auto lines = messages(appLog_);
    EXPECT_EQ(countStarting(lines, "record: " + id + " stopped: "), 1u) << fileText(appLog_);
    EXPECT_EQ(countStarting(lines, "record: " + id + " not stopped"), 0u) << fileText(appLog_);

    held.emplace(daemon_->pid());
    auto stopping = s.stopListening();
    ASSERT_TRUE(pastTheBound()) << fileText(appLog_);
    EXPECT_FALSE(stopping.done()) << "the stop gave up on the daemon: " << fileText(appLog_);
    held.reset();
    ASSERT_TRUE(runUntil([&] { return stopping.done(); }));
    EXPECT_EQ(s.fields().lastError, std::nullopt) << s.fields().lastError->description();
    EXPECT_TRUE(s.fields().listeningStopped);
    ASSERT_TRUE(runUntil([&] { return !s.fields().state.channel(voice.channel_id()); })) << fileText(appLog_);
    lines = messages(appLog_);
    EXPECT_EQ(countStarting(lines, "session: stop listening: "), 0u) << fileText(appLog_);
    EXPECT_EQ(countStarting(lines, "session: stopped; capture " + capture.capture_id() +
                                       " left running: another client made it"),
              1u)
        << fileText(appLog_);

    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

// A daemon that keeps its socket but answers nothing holds three calls that wait for it however
// long it takes: they hold no thread of the call pool, so a call with a bound still ends by its
// bound, and a feed asked for meanwhile opens once the daemon goes on.
TEST_F(SessionDaemonTest, CallsHeldByAStalledDaemonLeaveTheCallPoolToABoundedCallAndAFeed) {
    const auto [capture, voice] = demoRadio();
    OpenSession& s = session(std::nullopt, true);
    auto running = s.start();
    ASSERT_TRUE(runUntilLogged("session: adopted capture "));
    const AudioLevelsFeed& bars = *s.fields().audioLevels;
    // Every feed open first; then the audio bars let go, to be asked for while the daemon is held.
    ASSERT_TRUE(runUntil([&] {
        return s.fields().spectrum->rows > 0 && s.fields().telemetry->meters > 0 && bars.rows > 0;
    })) << fileText(appLog_);
    s.setInspectorShown(false);
    ASSERT_FALSE(bars.streamHeld());

    std::optional<HeldDaemon> held(std::in_place, daemon_->pid());
    auto on = s.setRecording(true);
    auto unmute = s.toggleMute();
    auto ending = s.destroyChannel("chan_gone");
    auto resolve = s.localPath("corv://recordings/job_gone");
    ASSERT_TRUE(runUntil([&] { return resolve.done(); }))
        << "the bounded call found no thread: " << fileText(appLog_);
    EXPECT_EQ(countStarting(messages(appLog_),
                            "record: corv://recordings/job_gone not resolved: DEADLINE_EXCEEDED "),
              1u)
        << fileText(appLog_);
    EXPECT_EQ(s.fields().notice, "Deadline Exceeded");
    EXPECT_FALSE(on.done());
    EXPECT_FALSE(unmute.done());
    EXPECT_FALSE(ending.done());

    s.setInspectorShown(true);
    ASSERT_TRUE(bars.streamHeld());
    held.reset();
    ASSERT_TRUE(runUntil([&] { return bars.descriptor.has_value() && bars.rows > 0; })) << fileText(appLog_);
    EXPECT_EQ(countStarting(messages(appLog_), "feed: audio fft strm_"), 2u) << fileText(appLog_);
    // The three are answered, as asked.
    ASSERT_TRUE(runUntil([&] {
        return on.done() && unmute.done() && ending.done() && s.recordingJob().has_value() &&
               s.sink().has_value();
    })) << fileText(appLog_);
    EXPECT_EQ(s.fields().notice, "Deadline Exceeded") << "the bounded call's, and no other";
    EXPECT_EQ(s.fields().lastError, std::nullopt) << s.fields().lastError->description();

    auto off = s.setRecording(false);
    ASSERT_TRUE(runUntil([&] { return off.done() && !s.recordingJob(); })) << fileText(appLog_);
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

TEST_F(SessionDaemonTest, TwoQuickPlaysLeaveTheSecondPlayingAndPlayAllRunsThrough) {
    const auto [capture, voice] = demoRadio();
    OpenSession& s = session();
    auto running = s.start();
    ASSERT_TRUE(runUntilLogged("session: adopted capture "));
    auto on = s.setRecording(true);
    ASSERT_TRUE(runUntil([&] { return on.done(); }));
    ASSERT_TRUE(runUntil([&] { return s.recordingJob().has_value(); }));
    const std::string id = s.recordingJob()->job_id();
    harness_->queue->runUntil([] { return false; }, 6s);
    auto off = s.setRecording(false);
    ASSERT_TRUE(runUntil([&] { return off.done(); }));
    ASSERT_TRUE(runUntil([&] { return s.fields().manifests.contains(id) && s.fields().manifests.at(id).parts.size() >= 2; }))
        << fileText(appLog_);
    const RecordingManifest manifest = s.fields().manifests.at(id);
    ASSERT_GE(manifest.parts.size(), 2u) << fileText(appLog_);

    // Two clicks before the first answer: one playback is left, the second click's.
    auto first = s.play(manifest.uriOf(manifest.parts[0]), std::nullopt);
    auto second = s.play(manifest.uriOf(manifest.parts[1]), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return first.done() && second.done(); }));
    ASSERT_TRUE(s.fields().partPlayback.playbackID) << fileText(appLog_);
    EXPECT_EQ(s.fields().partPlayback.playingURI, manifest.uriOf(manifest.parts[1]));
    const std::string kept = *s.fields().partPlayback.playbackID;
    ASSERT_TRUE(runUntil([&] {
        const auto& p = s.fields().state.playbacks;
        return p.size() == 1 && p.begin()->playback_id() == kept;
    })) << fileText(appLog_);
    const auto lines = messages(appLog_);
    const bool otherStopped = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.starts_with("playback: pb_") && !l.starts_with("playback: " + kept + " ") &&
               l.find(" stopped") != std::string::npos;
    });
    EXPECT_TRUE(otherStopped) << fileText(appLog_);

    // Paused, then stopped: the daemon holds no playback.
    auto pause = s.pausePlayback(true);
    ASSERT_TRUE(runUntil([&] { return pause.done(); }));
    ASSERT_TRUE(runUntilLogged("playback: " + kept + " paused"));
    auto stop = s.stopPlayback();
    ASSERT_TRUE(runUntil([&] { return stop.done(); }));
    ASSERT_TRUE(runUntil([&] { return s.fields().state.playbacks.empty() && !s.fields().partPlayback.playingURI; }))
        << fileText(appLog_);

    // Play all: each part follows the last through the daemon, and the queue ends empty.
    const auto& listed = s.fields().recordings;
    const auto summary = std::find_if(listed.begin(), listed.end(), [&](const RecordingSummary& x) { return x.jobID == id; });
    ASSERT_NE(summary, listed.end());
    const RecordingGroup group(*summary, s.fields().manifests.at(id), false);
    ASSERT_GE(group.chips.size(), 2u);
    auto all = s.playAll(group);
    ASSERT_TRUE(runUntil([&] { return all.done(); }));
    ASSERT_TRUE(runUntilLogged("playback: play all: ", group.chips.size() - 1)) << fileText(appLog_);
    ASSERT_TRUE(runUntil([&] { return !s.fields().partPlayback.playingURI && s.fields().state.playbacks.empty(); }))
        << fileText(appLog_);
    EXPECT_TRUE(s.fields().partPlayback.queue.pending.empty());
    EXPECT_EQ(s.fields().notice, std::nullopt) << *s.fields().notice;

    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}

#if defined(CORVANE_SERVE_FAKE_PROVIDER) && defined(CORVANE_CORV)
// The speech decoder against a transcription service played on 127.0.0.1 (fake_provider.py), named by
// an openai key's endpoint; corv is the other terminal.
TEST_F(SessionDaemonTest, TranscribesARecordingThroughTheKeysServiceExportsItAndWithoutAKeyIsRefused) {
    const std::string words = "CQ CQ this is N0CALL";
    const std::string key = "sk-e2e-app-transcribe-0123456789";
    const auto provider = testing::FakeTranscription::start(
        CORVANE_SERVE_FAKE_PROVIDER, CORVANE_FAKE_PROVIDER_DIR, daemon_->dir() + "/provider.log", words, key);
    const std::string& url = provider.url;
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;

    const auto [capture, voice] = demoRadio();
    OpenSession& s = session();
    auto running = s.start();
    ASSERT_TRUE(runUntilLogged("session: adopted capture "));
    auto on = s.setRecording(true);
    ASSERT_TRUE(runUntil([&] { return on.done() && s.recordingJob().has_value(); }));
    const std::string id = s.recordingJob()->job_id();
    harness_->queue->runUntil([] { return false; }, 8s);
    auto off = s.setRecording(false);
    ASSERT_TRUE(runUntil([&] { return off.done() && s.fields().manifests.contains(id) && s.isGated(id); }))
        << fileText(appLog_);
    s.readSpeechDecoderIfNeeded();
    ASSERT_TRUE(runUntil([&] { return s.fields().speechDecoder.has_value(); })) << fileText(appLog_);
    const auto speechFeature = [&] {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + kBound);
        v1::AIState ai;
        EXPECT_TRUE(other_->credentials().GetAIState(&context, v1::GetAIStateRequest(), &ai).ok());
        for (const auto& f : ai.features()) {
            if (f.feature() == "speech") {
                return f.SerializeAsString();
            }
        }
        return std::string();
    };
    const auto run = [&](auto task) {
        EXPECT_TRUE(runUntil([&] { return task.done(); }));
        return task;
    };

    // No key for the decoder's provider: the daemon refuses the job, and the model goes back.
    const std::string before = speechFeature();
    run(s.transcribe(id, "m"));
    ASSERT_TRUE(s.fields().notice);
    EXPECT_TRUE(s.fields().notice->starts_with("Could not transcribe: ")) << *s.fields().notice;
    EXPECT_TRUE(runUntilLogged("speech: " + id + " not transcribed: ")) << fileText(appLog_);
    EXPECT_EQ(speechFeature(), before);

    // With the key: the question names where the audio goes, then the job runs to its end.
    s.setNotice(std::nullopt);
    ASSERT_TRUE(run(s.addKey("openai", SecretText(key), "", url + "/v1")).await_resume());
    ASSERT_TRUE(runUntil([&] {
        const auto& c = s.fields().state.ai.credentials();
        return std::any_of(c.begin(), c.end(), [&](const auto& k) { return k.endpoint() == url + "/v1"; });
    }));
    s.askTranscribe(id, "");
    ASSERT_TRUE(s.fields().transcribeAsk);
    const std::string host = url.substr(std::string("http://").size());
    EXPECT_NE(s.fields().transcribeAsk->question.find("(sends the audio to " + host + ")"), std::string::npos)
        << s.fields().transcribeAsk->question;
    run(s.transcribe(id, ""));
    ASSERT_TRUE(runUntilLogged("speech: job_")) << fileText(appLog_);
    std::vector<v1::JobState> seen;
    ASSERT_TRUE(runUntil([&] {
        const auto job = SpeechRecords::transcription(
            "corv://recordings/" + id, std::vector<v1::Job>(s.fields().state.jobs.begin(), s.fields().state.jobs.end()));
        if (job && (seen.empty() || seen.back() != job->state())) {
            seen.push_back(job->state());
        }
        // Every record the service transcribed, not only the first the session read back: its speech
        // is read again after the job ends, and a loaded machine can land the last read late.
        return job && job->state() == v1::COMPLETED && s.fields().speechLines.contains(id) &&
               !s.fields().speechLines.at(id).empty() &&
               s.fields().speechLines.at(id).size() == provider.keyedUploads();
    })) << fileText(appLog_);
    EXPECT_NE(std::find(seen.begin(), seen.end(), v1::RUNNING), seen.end());
    EXPECT_FALSE(s.fields().notice) << *s.fields().notice;

    // The service's words on every record another terminal lists, shown one a part's over in order.
    const auto& lines = s.fields().speechLines.at(id);
    std::vector<std::string> ours;
    for (const SpeechLine& line : lines) {
        EXPECT_EQ(line.text, words);
        ours.push_back(line.recordID);
    }
    const RecordingSpeech* spoken = s.speech(id);
    ASSERT_NE(spoken, nullptr);
    const std::vector<SpeechLine> shown = spoken->shown();
    ASSERT_FALSE(shown.empty());
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_LT(std::pair(shown[i - 1].part, shown[i - 1].over), std::pair(shown[i].part, shown[i].over));
    }
    std::string listed;
    ASSERT_EQ(testing::runBeside(*daemon_, {CORVANE_CORV, "records", "--protocol", "speech", "--json"}, &listed, 60s), 0)
        << listed;
    std::vector<std::string> theirs;
    for (const auto& r : nlohmann::json::parse(listed).value("records", nlohmann::json::array())) {
        theirs.push_back(r.value("recordId", ""));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(provider.keyedUploads(), lines.size());

    // Exported: SRT blocks and UTF-8 text.
    const std::string srt = daemon_->dir() + "/words.srt";
    const std::string text = daemon_->dir() + "/words.txt";
    run(s.exportSpeech(id, SpeechExportFormat::srt, srt));
    run(s.exportSpeech(id, SpeechExportFormat::text, text));
    const std::regex block(R"((\d+)\n\d\d:\d\d:\d\d,\d\d\d --> \d\d:\d\d:\d\d,\d\d\d\n([^\n]+)\n(\n|$))");
    const std::string srtText = fileText(srt);
    std::size_t blocks = 0;
    for (auto it = std::sregex_iterator(srtText.begin(), srtText.end(), block); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(std::stoul((*it)[1]), ++blocks);
        EXPECT_NE((*it)[2].str().find(words), std::string::npos) << (*it)[2];
    }
    // Read afresh: the exports ran the event loop, and a read that landed meanwhile replaces what the
    // session held.
    ASSERT_NE(s.speech(id), nullptr);
    EXPECT_EQ(blocks, s.speech(id)->newest.size()) << srtText;
    std::string converted;
    EXPECT_EQ(testing::runBeside(*daemon_, {"/usr/bin/iconv", "-f", "UTF-8", "-t", "UTF-8", text}, &converted, 60s), 0);
    EXPECT_NE(fileText(text).find(words), std::string::npos) << fileText(text);
    EXPECT_EQ(fileText(appLog_).find(key), std::string::npos);
    s.stop();
    ASSERT_TRUE(runUntil([&] { return running.done(); }));
}
#endif

} // namespace
} // namespace corvane::app

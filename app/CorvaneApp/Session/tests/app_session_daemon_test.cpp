// The session against a real corvaned --no-hardware --no-audio, with the demo recording as its radio
// and a second client beside it. Every wait is on a log line or a field, with a generous bound.

#include "CorvaneClient/Link/ClientStream.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/DaemonMirror.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "CorvaneClient/Readings/SpectrumFold.hpp"
#include "DaemonProcess.hpp"
#include "ManualMainQueue.hpp"
#include "Session/AppLog.hpp"
#include "SessionHarness.hpp"
#include "TestEnvironment.hpp"
#include "TestProcess.hpp"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using corvane::tools::testing::DaemonProcess;
using testing::ManualMainQueue;
using testing::OpenSession;
using testing::SessionHarness;
using namespace std::chrono_literals;

constexpr uint64_t kDemoCenter = 446'100'000;
// Far outside any capture the demo radio can open.
constexpr int64_t kOutOfCapture = 100'000'000;
// A capture's first start plans its FFTs: slow under the sanitizers on a loaded machine.
constexpr std::chrono::milliseconds kBound = 180s;

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The app log's messages, without their time stamps, in order.
std::vector<std::string> messages(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(fileText(path));
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        out.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return out;
}

std::size_t countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// The index of the first line at or after from that starts with prefix; lines.size() when none.
std::size_t find(const std::vector<std::string>& lines, const std::string& prefix, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].starts_with(prefix)) {
            return i;
        }
    }
    return lines.size();
}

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
        const int status = corvane::testing::runToEnd(
            {"/usr/bin/python3", CORVANE_MAKE_DEMO_IQ, "--seconds", "1", "--out", recording_},
            corvane::testing::inheritedEnvironment({}, {}), 120s);
        ASSERT_EQ(status, 0) << "make-demo-iq failed";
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
    OpenSession& session(const std::optional<std::string>& lastBand = std::nullopt, bool liveFeeds = false) {
        harness_ = std::make_unique<SessionHarness>();
        SessionHarness& h = *harness_;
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
        const auto& by = s.fields().state.rejectedBy;
        return std::any_of(by.begin(), by.end(),
                           [&](const v1::ClientInfo& c) { return c.client_id() == other_->identity().id; });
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

TEST_F(SessionDaemonTest, KeysGoToTheDaemonsCredentialsAndNeverIntoTheLog) {
    OpenSession& s = session();
    auto running = s.start();
    ASSERT_TRUE(runUntil([&] { return s.fields().connection.status == MirrorConnection::Status::live; }));
    const auto run = [&](auto task) {
        EXPECT_TRUE(runUntil([&] { return task.done(); }));
        return task.await_resume();
    };
    EXPECT_FALSE(run(s.addKey("anthropic", "", "", "")));
    EXPECT_EQ(s.fields().settingsNotice, "Could not add the Anthropic key: the anthropic key is empty");

    // A local endpoint nothing listens on: the check cannot run, and the key is still stored.
    const std::string secret = "sk-e2e-this-is-the-secret-7315";
    EXPECT_TRUE(run(s.addKey("openai", secret, "mine", "http://127.0.0.1:9/v1")));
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

} // namespace
} // namespace corvane::app

// The session mirror and the client calls against a real daemon started for each test.

#include "internal/session/Session.hpp"

#include "DaemonProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace {

namespace ct = corvane::tools;
namespace cs = corvane::tools::session;
namespace v1 = corvane::v1;
using namespace std::chrono_literals;

// A complex recording at 250000 samples per second covers 125000 Hz on either side of its centre.
// The outermost channel used here, offset 30000 with bandwidth 12500, reaches 36250 Hz and so lies
// inside it.
constexpr uint64_t kRate = 250000;
constexpr uint64_t kCenter = 100000000;

class RealDaemon : public ::testing::Test {
protected:
    // A skip or a failed assertion here leaves daemon_ or client_ null, and TearDown still runs,
    // which is why it tests both before use.
    void SetUp() override {
        const auto program = ct::testing::DaemonProcess::program();
        if (!program) {
            GTEST_SKIP() << "no daemon program: set CORVANED or build corvaned";
        }
        daemon_ = std::make_unique<ct::testing::DaemonProcess>(*program);
        auto c = ct::Dial(ctx(), daemon_->socketPath());
        ASSERT_TRUE(c.ok()) << c.error().message();
        client_ = c.value();
    }
    void TearDown() override {
        // The client is closed while the daemon is still running. The daemon's output is printed
        // only for a failed test.
        if (client_) {
            (void)client_->Close();
        }
        if (daemon_ && HasFailure()) {
            std::cerr << "---- daemon output ----\n" << daemon_->output();
        }
    }

    // Every call is bounded, so a daemon that hangs fails the test instead of holding it.
    static ct::Context ctx() { return ct::WithTimeout(ct::Context(), 30s).first; }

    // Runs one Control stub method, given as a member pointer, through the client's call wrapper.
    // A failed call is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value, and an empty response comes back, so the test continues with empty ids.
    template <class Resp, class Req, class Call> Resp control(const Req& req, Call call) {
        auto r = client_->call<Resp>(ctx(), [&](grpc::ClientContext* cc, Resp* out) {
            return (client_->ControlStub().*call)(cc, req, out);
        });
        EXPECT_TRUE(r.ok()) << r.error().message();
        return r.ok() ? r.value() : Resp{};
    }

    v1::DeviceDescriptor attachFile(const std::string& name) {
        v1::AttachFileDeviceRequest req;
        req.set_path(daemon_->writeCf32(name, kRate, kCenter));
        // Looping keeps the recording from running out while a test is still using the device.
        req.set_loop(true);
        return control<v1::DeviceDescriptor>(req, &v1::Control::Stub::AttachFileDevice);
    }
    v1::Capture capture(const std::string& deviceID) {
        v1::CreateCaptureRequest req;
        req.set_device_id(deviceID);
        req.set_center_hz(kCenter);
        return control<v1::Capture>(req, &v1::Control::Stub::CreateCapture);
    }
    v1::Channel channel(const std::string& captureID, int64_t offset) {
        v1::CreateChannelRequest req;
        req.set_capture_id(captureID);
        req.set_offset_hz(offset);
        req.set_bandwidth_hz(12500);
        req.set_mode(v1::NFM);
        return control<v1::Channel>(req, &v1::Control::Stub::CreateChannel);
    }
    void destroyChannel(const std::string& channelID) {
        v1::DestroyChannelRequest req;
        req.set_channel_id(channelID);
        control<v1::Empty>(req, &v1::Control::Stub::DestroyChannel);
    }
    v1::GetStateResponse state() {
        auto s = client_->State(ctx());
        EXPECT_TRUE(s.ok()) << s.error().message();
        return s.ok() ? s.value() : v1::GetStateResponse{};
    }

    // Declared before client_, so the client is released first and the daemon process object last.
    std::unique_ptr<ct::testing::DaemonProcess> daemon_;
    std::shared_ptr<ct::Client> client_;
};

// Equal neighbours also count as sorted, so this alone does not rule out duplicates.
template <class List, class Id> bool sortedBy(const List& list, Id id) {
    return std::is_sorted(list.begin(), list.end(),
                          [&](const auto& a, const auto& b) { return id(a) < id(b); });
}

TEST_F(RealDaemon, StateIsSortedById) {
    std::set<std::string> channels;
    for (const char* name : {"a", "b", "c"}) {
        const auto dev = attachFile(name);
        const auto cap = capture(dev.device_id());
        for (int64_t offset : {20000, -20000, 0}) {
            channels.insert(channel(cap.capture_id(), offset).channel_id());
        }
    }
    const auto s = state();
    // At least three, because the daemon may list devices that the test did not attach. Captures
    // and channels come only from the test: 3 captures with 3 channels each make 9.
    ASSERT_GE(s.devices_size(), 3);
    ASSERT_EQ(s.captures_size(), 3);
    ASSERT_EQ(s.channels_size(), 9);
    EXPECT_TRUE(sortedBy(s.devices(), [](const auto& d) { return d.device_id(); }));
    EXPECT_TRUE(sortedBy(s.captures(), [](const auto& c) { return c.capture_id(); }));
    EXPECT_TRUE(sortedBy(s.channels(), [](const auto& c) { return c.channel_id(); }));
    std::set<std::string> listed;
    for (const auto& c : s.channels()) {
        listed.insert(c.channel_id());
    }
    // Together with the count of 9, equal sets show that no channel is missing or listed twice.
    EXPECT_EQ(listed, channels);
}

TEST_F(RealDaemon, EventsFromTheSnapshotsSequenceReplayNothingTwice) {
    const auto dev = attachFile("a");
    const auto cap = capture(dev.device_id());
    channel(cap.capture_id(), 10000);
    // The device, capture and first channel already exist here, so their events belong to the
    // snapshot and must not come back.
    const auto snapshot = state();
    ASSERT_GT(snapshot.event_seq(), 0u);
    // Changes after the snapshot: these and only these must come back.
    const auto later = channel(cap.capture_id(), -10000);
    destroyChannel(later.channel_id());
    // This channel is the end marker: the loop below reads until its id appears.
    const auto last = channel(cap.capture_id(), 30000);

    v1::EventScope scope;
    scope.set_daemon(true);
    scope.set_since_seq(snapshot.event_seq());
    auto events = client_->Events(ctx(), &scope);
    ASSERT_TRUE(events.ok()) << events.error().message();
    std::vector<uint64_t> seqs;
    std::set<std::string> channelsSeen;
    // One deadline is made outside the loop, so it limits the whole wait and does not start again
    // with each event.
    const auto wait = ct::WithTimeout(ct::Context(), 30s).first;
    while (channelsSeen.count(last.channel_id()) == 0) {
        v1::Event e;
        ASSERT_EQ(events.value()->queue().pop(e, wait), ct::Take::Value) << "the last change never arrived";
        seqs.push_back(e.seq());
        if (e.has_channel()) {
            channelsSeen.insert(e.channel().channel_id());
        }
    }
    events.value()->cancel();
    ASSERT_FALSE(seqs.empty());
    EXPECT_GT(seqs.front(), snapshot.event_seq()) << "an event the snapshot already held came again";
    // The search looks for a neighbour pair where the first is not smaller, such as 12, 12 or 13,
    // 12. Finding none means strictly rising numbers; a gap such as 12, 14 passes.
    EXPECT_TRUE(std::adjacent_find(seqs.begin(), seqs.end(), std::greater_equal<>()) == seqs.end())
        << "sequence numbers repeat or go back";
    // This channel was destroyed before the stream was opened, so seeing it shows that past
    // changes are replayed, not just the current state.
    EXPECT_EQ(channelsSeen.count(later.channel_id()), 1u);
}

// Adds one capture, one channel at its centre and an open session to the running daemon.
class RealDaemonSession : public RealDaemon {
protected:
    void SetUp() override {
        RealDaemon::SetUp();
        // A skip or fatal failure in the base SetUp returns only to this point. Without the check,
        // the calls below would use a null client_.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const auto dev = attachFile("a");
        cap_ = capture(dev.device_id());
        chn_ = channel(cap_.capture_id(), 0);
        // The state is read after the capture and channel are created, so the session starts with
        // both in its mirror.
        auto s = cs::Session::Open(ctx(), client_, state());
        ASSERT_TRUE(s.ok()) << s.error().message();
        session_.emplace(std::move(s.value()));
    }
    // Sends a batch of one parameter, whose value is chosen by set. A successful call does not
    // mean that the value was applied: the refused retune below passes this check too, and its
    // outcome arrives later as an event.
    void write(uint64_t tag, const std::string& target, std::function<void(v1::ParamWrite&)> set) {
        v1::ParamWrite w;
        w.set_tag(tag);
        w.set_target_id(target);
        set(w);
        auto summary = client_->WriteParams(ctx(), {w});
        ASSERT_TRUE(summary.ok()) << summary.error().message();
    }

    v1::Capture cap_;
    v1::Channel chn_;
    std::optional<cs::Session> session_;
};

TEST_F(RealDaemonSession, SquelchConfirmedThenRetuneRejected) {
    write(2, chn_.channel_id(), [](v1::ParamWrite& w) { w.set_squelch_db(-45); });
    const auto confirmed = session_->AwaitEvent(ct::Context(), [&](const v1::Event& e) {
        return e.has_channel() && e.channel().channel_id() == chn_.channel_id() &&
               e.channel().squelch_db() == -45;
    });
    ASSERT_TRUE(confirmed.ok()) << confirmed.error().message();
    EXPECT_EQ(session_->Channel ? session_->Channel->squelch_db() : -45, -45);

    // A file radio tunes only at its centre, so the retune comes back refused, to this client.
    const uint64_t elsewhere = kCenter + 50000;
    write(1, cap_.capture_id(), [&](v1::ParamWrite& w) { w.set_center_hz(elsewhere); });
    // Both outcomes end the wait. If the retune were accepted, the test would fail at once on the
    // has_write_rejected check and print the event, instead of running into a timeout.
    const auto ended = session_->AwaitEvent(ct::Context(), [&](const v1::Event& e) {
        return (e.has_capture() && e.capture().capture_id() == cap_.capture_id() &&
                e.capture().center_hz() == elsewhere) ||
               (e.has_write_rejected() && session_->Mine(e));
    });
    ASSERT_TRUE(ended.ok()) << ended.error().message();
    ASSERT_TRUE(ended->has_write_rejected()) << ended->DebugString();
    // Tag 1 ties the rejection to the retune; the squelch write used tag 2.
    EXPECT_EQ(ended->write_rejected().tag(), 1u);
    EXPECT_EQ(ended->caused_by().client_id(), client_->ClientID());
    EXPECT_EQ(ended->write_rejected().error().code(), "FREQ_OUT_OF_RANGE");
}

TEST_F(RealDaemonSession, NeverMatchingPredicateTimesOut) {
    const auto start = std::chrono::steady_clock::now();
    // The context has no deadline, so the timeout must come from AwaitEvent itself.
    const auto r = session_->AwaitEvent(ct::Context(), [](const v1::Event&) { return false; });
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "timed out waiting for the daemon's confirming event");
    // The lower bound rules out an early return, and the wide upper bound leaves room for a slow
    // machine.
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 10s);
}

} // namespace

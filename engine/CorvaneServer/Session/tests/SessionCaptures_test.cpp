// Captures in the session: the refusals of createCapture in their order, start failures, the events
// of creation and destruction, activity stamps, and destroys that overlap.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "CorvaneServer/Recording/tests/RefusedThreads.hpp"
#include "CorvaneServer/Session/SessionStore.hpp"
#include "EngineCore/WallClock.hpp"
#include "ModelTestSupport.hpp"
#include "SessionTestSupport.hpp"

namespace corvane::server {
namespace {

using engine::EngineError;
using namespace testing;
using namespace std::chrono_literals;

// ---- Refusals ----

TEST(SessionCaptures, RefusalsComeInCheckOrder) {
    // One refused create. The cases named "before" break two rules at once, and the expected code
    // tells which check must win.
    struct Case {
        std::string name;
        // Sets the radio up (possibly occupying it) and answers its identifier.
        std::function<engine::DeviceID(CaptureFixture&)> radio;
        std::uint64_t centerHz;
        std::uint64_t rate;
        std::string code;
        std::string message;
    };
    // A const integer with a constant initializer, which is why the lambdas below can use it
    // without capturing it.
    const std::uint64_t center = SessionFixture::center;
    const std::vector<Case> cases = {
        {"unknown device", [](CaptureFixture&) { return engine::DeviceID(); }, center, 0,
         EngineError::Code::deviceNotFound, "no such device"},
        {"disconnected before range",
         [](CaptureFixture& f) {
             // The requested centre of 1 Hz would be refused as well, so getting deviceDetached
             // proves that the connection is checked before the range.
             return f
                 .attachShaped(
                     "gone", [](engine::DeviceDescriptor& d) { d.state = engine::DeviceState::disconnected; })
                 .first.id;
         },
         1, 0, EngineError::Code::deviceDetached, "device is disconnected"},
        {"busy before range",
         [](CaptureFixture& f) {
             // The first create occupies the radio, and the second then asks for 1 Hz. The answer
             // must be deviceBusy, not a range error.
             const auto radio = f.attachFileRadio("busy");
             f.store->createCapture(radio.id, center, 0, client());
             return radio.id;
         },
         1, 0, EngineError::Code::deviceBusy, "device already has a capture"},
        {"centre one above the file's", [](CaptureFixture& f) { return f.attachFileRadio("above").id; },
         center + 1, 0, EngineError::Code::freqOutOfRange, "100000001 Hz is outside the device tuning range"},
        {"centre below the tuner's range",
         [](CaptureFixture& f) { return f.attachShaped("low", tunerShape({})).first.id; }, 23'999'999, 0,
         EngineError::Code::freqOutOfRange, "23999999 Hz is outside the device tuning range"},
        {"no tuning range at all",
         [](CaptureFixture& f) {
             return f.attachShaped("rangeless", [](engine::DeviceDescriptor& d) { d.tuningRanges.clear(); })
                 .first.id;
         },
         center, 0, EngineError::Code::freqOutOfRange, "100000000 Hz is outside the device tuning range"},
        {"range before rate",
         [](CaptureFixture& f) { return f.attachShaped("both", tunerShape({1'024'000})).first.id; }, 1, 0,
         EngineError::Code::freqOutOfRange, "1 Hz is outside the device tuning range"},
        {"default rate not listed",
         [](CaptureFixture& f) {
             // Rate 0 asks for the default, which is 2,400,000 here. The list holds only 1,024,000
             // and 2,048,000, so the default is refused like any unlisted rate.
             return f.attachShaped("rates", tunerShape({1'024'000, 2'048'000})).first.id;
         },
         center, 0, EngineError::Code::rateUnsupported, "2400000 sps is not a supported sample rate"},
        {"file radio at another rate", [](CaptureFixture& f) { return f.attachFileRadio("rate").id; }, center,
         1000, EngineError::Code::rateUnsupported, "1000 sps is not a supported sample rate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureFixture f;
        const engine::DeviceID radio = c.radio(f);
        // Counted after the radio is set up, because the busy case already has one capture by
        // then. The refused create must leave this number unchanged, whether it is 0 or 1.
        const auto capturesBefore = f.store->snapshot(EventScopeFilter::daemon()).captures_size();
        const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

        // The refusal must name the radio as its target in every case, including those about the
        // centre or the rate, and must send no event.
        const auto error = errorOf([&] { f.store->createCapture(radio, c.centerHz, c.rate, client()); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(error->target(), radio.string());
        EXPECT_TRUE(describeAll(drain(events)).empty());
        EXPECT_EQ(f.store->snapshot(EventScopeFilter::daemon()).captures_size(), capturesBefore);
    }
}

TEST(SessionCaptures, RatesAndRangeEndsThatAreAccepted) {
    struct Case {
        std::string name;
        // An empty function tests false, and that selects the file radio below.
        ShapedRadio::Shape shape; // none: a plain file radio
        std::uint64_t centerHz;
        std::uint64_t requested;
        std::uint64_t opened;
    };
    // Both ends of the range belong to it: 24,000,000 and 1,700,000,000 Hz are accepted here,
    // while the refusal test turns down 23,999,999. A requested rate of 0 lets the session choose,
    // and an empty rate list accepts even 12,345.
    const std::vector<Case> cases = {
        {"file radio, rate 0 takes its first rate", nullptr, SessionFixture::center, 0, SessionFixture::rate},
        {"lower end of the range", tunerShape({2'400'000}), 24'000'000, 0, 2'400'000},
        {"upper end of the range", tunerShape({2'400'000}), 1'700'000'000, 0, 2'400'000},
        {"a listed rate", tunerShape({1'024'000, 2'048'000}), 433'920'000, 2'048'000, 2'048'000},
        {"an empty list takes any rate", tunerShape({}), 433'920'000, 12'345, 12'345},
        {"an empty list, rate 0", tunerShape({}), 433'920'000, 0, 2'400'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureFixture f;
        const engine::DeviceID radio =
            c.shape ? f.attachShaped("r", c.shape).first.id : f.attachFileRadio("r").id;
        const auto created = f.store->createCapture(radio, c.centerHz, c.requested, client());
        EXPECT_EQ(created.capture.center_hz(), c.centerHz);
        EXPECT_EQ(created.capture.sample_rate(), c.opened);
        EXPECT_EQ(created.capture.state(), corvane::v1::CAPTURE_ACTIVE);
    }
}

TEST(SessionCaptures, ASecondCreateWhileTheFirstStartsIsBusy) {
    CaptureFixture f;
    auto [descriptor, radio] = f.attachShaped("slow", tunerShape({2'400'000}));
    // Set before the create starts, or its open() could run through before the test gets to hold
    // it.
    radio->holdOpen();
    const ClientContext first = client();
    // The create blocks inside open(), so it needs a thread of its own. The identifier is copied
    // into the lambda, and the future later delivers the result or rethrows the failure.
    auto pending = std::async(std::launch::async, [&, id = descriptor.id] {
        return f.store->createCapture(id, 433'920'000, 0, first);
    });
    // Once open() has been entered, the first create is known to be under way and stuck. Without
    // this wait the second create could arrive first and take the radio itself.
    ASSERT_TRUE(radio->waitUntilOpening());

    // This call has to return while the first is still held, so the radio counts as busy from the
    // start of a create, before any capture exists, and the second caller is not made to wait.
    const auto error = errorOf([&] { f.store->createCapture(descriptor.id, 433'920'000, 0, client()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), EngineError::Code::deviceBusy);
    EXPECT_EQ(error->message(), "device already has a capture");

    radio->release();
    const auto created = pending.get();
    EXPECT_TRUE(sameClient(created.capture.created_by(), first));
    // The same refusal now has another ground: the first create has finished and its capture
    // occupies the radio.
    const auto again = errorOf([&] { f.store->createCapture(descriptor.id, 433'920'000, 0, client()); });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->message(), "device already has a capture");
}

TEST(SessionCaptures, StartFailuresLeaveNothingBehind) {
    const std::string held =
        "another program has the device (rtl_tcp, SDR++, GQRX, hackrf tools?); quit it and retry";
    struct Case {
        std::string name;
        // The second and third cases fail with the same I/O error and differ only in this flag.
        // With it set, the error is reported as deviceBusy with advice to quit the other program;
        // without it, the I/O error passes through unchanged.
        bool markedHeld; // the descriptor carries held_externally = true
        std::function<EngineError(const std::string&)> failure;
        std::string code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"busy radio", false, [](const std::string& id) { return EngineError::deviceBusy(id); },
         EngineError::Code::deviceBusy, "device already has a capture"},
        {"I/O failure on a radio held elsewhere", true,
         [](const std::string&) { return EngineError::deviceIO("usb_claim_interface error -6"); },
         EngineError::Code::deviceBusy, held},
        {"I/O failure on a free radio", false,
         [](const std::string&) { return EngineError::deviceIO("usb_claim_interface error -6"); },
         EngineError::Code::deviceIO, "usb_claim_interface error -6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureFixture f;
        // The shape is built in two steps: the tuner's range and rates first, then the flag if the
        // case wants it. It holds the case by reference, which works because the case outlives the
        // fixture made inside the loop.
        auto [descriptor, radio] = f.attachShaped("fails", [&c](engine::DeviceDescriptor& d) {
            tunerShape({2'400'000})(d);
            if (c.markedHeld)
                d.features["held_externally"] = engine::FeatureValue(true);
        });
        // The error stays set in the radio after it is thrown, so both attempts below meet the
        // same failure.
        radio->failOpenWith(c.failure(descriptor.id.string()));
        const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

        // Twice: the radio must not be left "starting" by the first attempt.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto error =
                errorOf([&] { f.store->createCapture(descriptor.id, 433'920'000, 0, client()); });
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->code(), c.code);
            EXPECT_EQ(error->message(), c.message);
        }
        // A failed open must not even show as a device going in use and back: across both attempts
        // no change is announced.
        EXPECT_TRUE(drainChanges(events).empty());
        const auto state = f.store->snapshot(EventScopeFilter::daemon());
        EXPECT_EQ(state.captures_size(), 0);
        ASSERT_EQ(state.devices_size(), 1);
        EXPECT_EQ(state.devices(0).state(), corvane::v1::AVAILABLE);
    }
}

// No thread for the anchor follower: the create fails in words before the capture is announced, and
// the radio is given back, so the next create with a thread gets it.
TEST(SessionCaptures, AnAnchorFollowerWithNoThreadLeavesNoCapture) {
    for (const ThreadRefusal& refusal : threadRefusals()) {
        SCOPED_TRACE(refusal.name);
        CaptureFixture f;
        const auto radio = f.attachFileRadio("r");
        const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
        // Counts how often a thread is asked for. It is shared with the refusing start function,
        // which is handed to the store and needs the counter for as long as it is kept there.
        auto asked = std::make_shared<std::atomic<int>>(0);
        f.store->setThreadStart(refusingJThreads(refusal, asked));

        EXPECT_EQ(whatThrown([&] { f.store->createCapture(radio.id, SessionFixture::center, 0, client()); }),
                  "INTERNAL: the capture's anchor thread could not start: " + refusal.why);
        // One request and no more: the create does not try again after a refusal.
        EXPECT_EQ(asked->load(), 1);
        std::vector<std::string> names;
        for (const auto& event : drainChanges(events))
            names.push_back(describe(*event));
        // The radio had already opened and was marked in use, so its return is announced too. No
        // capture event may stand between the two, as the capture was never made public.
        EXPECT_EQ(names, (std::vector<std::string>{"device:IN_USE", "device:AVAILABLE"}));
        const auto state = f.store->snapshot(EventScopeFilter::daemon());
        EXPECT_EQ(state.captures_size(), 0);
        ASSERT_EQ(state.devices_size(), 1);
        EXPECT_EQ(state.devices(0).state(), corvane::v1::AVAILABLE);

        // Clearing the override lets threads start again. The create that follows would be refused
        // as busy if the failed one had kept the radio.
        f.store->setThreadStart(nullptr);
        const auto created = f.store->createCapture(radio.id, SessionFixture::center, 0, client());
        EXPECT_EQ(f.store->snapshot(EventScopeFilter::daemon()).captures_size(), 1);
        f.store->destroyCapture(created.id, client());
    }
}

// ---- Events ----

TEST(SessionCaptures, CreationAnnouncesDeviceCaptureAndAnchor) {
    struct Case {
        std::string name;
        bool alreadyInUse;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"free radio", false, {"device:IN_USE", "capture:CAPTURE_ACTIVE", "anchor"}},
        {"radio already marked in use", true, {"capture:CAPTURE_ACTIVE", "anchor"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureFixture f;
        const auto radio = f.attachFileRadio("r");
        // Marks the radio through the registry and starts the mirror before the subscription
        // opens. The session then sees no change of state at creation, which is why this case
        // expects no device event.
        if (c.alreadyInUse) {
            f.registry->markInUse(radio.id, true);
            f.store->startDeviceMirror();
        }
        const auto all = f.store->events(EventScopeFilter::daemon(), std::nullopt);
        // Filters on a new identifier that belongs to no capture, so this subscription receives
        // only events that are not tagged with one.
        const auto elsewhere = f.store->events(EventScopeFilter::capture(engine::CaptureID()), std::nullopt);
        const ClientContext creator = client("app", "Corvane");

        const auto created = f.store->createCapture(radio.id, SessionFixture::center, 0, creator);
        EXPECT_EQ(created.capture.capture_id(), created.id.string());
        EXPECT_EQ(created.capture.device_id(), radio.id.string());
        // Creating a capture does not count as an interactive write, so the stamp starts at 0.
        EXPECT_EQ(created.capture.activity().last_interactive_write_ns(), 0);
        EXPECT_EQ(created.capture.activity().live_audio_sinks(), 0u);
        EXPECT_TRUE(sameClient(created.capture.created_by(), creator));

        // The follower's own anchors (caused by the daemon) come only after these.
        std::vector<EventPtr> first;
        // Takes exactly as many events as the case expects, waiting up to five seconds for each. A
        // wait that runs out gives a null pointer, which the loop below asserts against before
        // reading the event.
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            first.push_back(all.pop(5s));
        std::vector<std::string> names;
        for (const auto& event : first) {
            ASSERT_NE(event, nullptr);
            names.push_back(describe(*event));
            EXPECT_TRUE(sameClient(event->caused_by(), creator)) << describe(*event);
        }
        EXPECT_EQ(names, c.expected);
        EXPECT_EQ(first.back()->anchor().capture_id(), created.id.string());
        // After the expected events only further anchors may follow. Their number depends on
        // timing, so it is not checked.
        for (const auto& event : drain(all))
            EXPECT_EQ(describe(*event), "anchor");

        // Capture and anchor are tagged with the capture; the device event is not.
        std::vector<std::string> seen;
        for (const auto& event : drain(elsewhere))
            seen.push_back(describe(*event));
        EXPECT_EQ(seen,
                  c.alreadyInUse ? std::vector<std::string>{} : std::vector<std::string>{"device:IN_USE"});
    }
}

TEST(SessionCaptures, DestroyAnnouncesSinksThenChannelsThenCaptureThenDevice) {
    std::vector<std::string> teardowns; // outlives the store, whose shutdown still calls the hook
    CaptureFixture f;
    const auto radio = f.attachFileRadio("r");
    const ClientContext owner = client();
    const auto created = f.store->createCapture(radio.id, SessionFixture::center, 0, owner);
    corvane::v1::Sink audio;
    audio.mutable_system_audio();
    // Two channels with one sink each, enough to show that a channel's sink goes before the
    // channel and that one channel is finished before the next begins.
    for (std::int64_t offset : {-20'000, 20'000}) {
        const auto channel = f.store->createChannel(created.id, nfmChannel(offset), owner);
        f.store->attachSink(*engine::ChannelID::fromString(channel.channel_id()), audio, owner);
    }
    // Installed only now, so it records nothing of the set-up. Every scope other than Capture is
    // written down as a channel.
    f.store->setTeardownHook([&](const TeardownScope& scope) {
        teardowns.push_back(std::holds_alternative<TeardownScope::Capture>(scope.value) ? "capture"
                                                                                        : "channel");
    });
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    const ClientContext destroyer = client("cli", "corv");

    f.store->destroyCapture(created.id, destroyer);

    const auto got = drainChanges(events);
    // For each channel the order is capture, sink, channel. The capture event comes first because
    // losing a sink changes its live count. The capture's own removal and the freed device close
    // the list.
    const std::vector<std::string> expected = {"capture:CAPTURE_ACTIVE",
                                               "sink:0",
                                               "channel:0",
                                               "capture:CAPTURE_ACTIVE",
                                               "sink:0",
                                               "channel:0",
                                               "capture:0",
                                               "device:AVAILABLE"};
    EXPECT_EQ(describeAll(got), expected);
    std::vector<std::uint32_t> liveSinks;
    for (const auto& event : got) {
        EXPECT_TRUE(sameClient(event->caused_by(), destroyer)) << describe(*event);
        if (event->has_capture())
            liveSinks.push_back(event->capture().activity().live_audio_sinks());
    }
    // Two sinks were attached. The first removal leaves 1, the second leaves 0, and the event for
    // the capture's removal still reports 0.
    EXPECT_EQ(liveSinks, (std::vector<std::uint32_t>{1, 0, 0}));
    EXPECT_EQ(teardowns, (std::vector<std::string>{"channel", "channel", "capture"}));

    const auto state = f.store->snapshot(EventScopeFilter::daemon());
    // The counts cannot be negative, so a sum of 0 means that captures, channels and sinks are
    // each gone.
    EXPECT_EQ(state.captures_size() + state.channels_size() + state.sinks_size(), 0);
    EXPECT_EQ(state.devices(0).state(), corvane::v1::AVAILABLE);
    // The radio is free for the next capture.
    EXPECT_NO_THROW(f.store->createCapture(radio.id, SessionFixture::center, 0, owner));
}

TEST(SessionCaptures, DestroyOfAnUnknownCapture) {
    CaptureFixture f;
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    const engine::CaptureID unknown;
    // The plain destroy accepts an unknown identifier in silence, while the checked one below
    // throws captureNotFound. Neither announces a change.
    f.store->destroyCapture(unknown, client());
    const auto error = errorOf([&] { f.store->destroyCaptureChecked(unknown, client()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), EngineError::Code::captureNotFound);
    EXPECT_EQ(error->message(), "no such capture");
    EXPECT_EQ(error->target(), unknown.string());
    EXPECT_TRUE(drainChanges(events).empty());
}

TEST(SessionCaptures, TouchActivityStampsOnlyInteractiveClients) {
    struct Case {
        std::string kind;
        bool stamps;
    };
    for (const auto& c : std::vector<Case>{{"job", false}, {"cli", true}, {"app", true}}) {
        SCOPED_TRACE(c.kind);
        CaptureFixture f;
        const auto created =
            f.store->createCapture(f.attachFileRadio("r").id, SessionFixture::center, 0, client());
        // The clock is read on both sides of the call, so the stamp can be checked against an
        // interval instead of an exact time. For a job the stamp must still be the 0 it had at
        // creation.
        const std::int64_t before = engine::WallClock::realNowNs();
        f.store->touchActivity(created.id, client(c.kind));
        const std::int64_t after = engine::WallClock::realNowNs();
        const std::int64_t stamped =
            f.store->captureProto(created.id)->activity().last_interactive_write_ns();
        if (c.stamps) {
            EXPECT_GE(stamped, before);
            EXPECT_LE(stamped, after);
        } else {
            EXPECT_EQ(stamped, 0);
        }
    }
}

// ---- Overlapping destroys ----

// Holds the teardown hook of one scope kind until released, so a destroy can be caught midway.
class TeardownGate {
public:
    // Arms the gate for one kind of scope. Until this is called, every teardown passes straight
    // through.
    template <typename Scope> void holdAt() {
        std::lock_guard lock(mutex_);
        matches_ = [](const TeardownScope& scope) { return std::holds_alternative<Scope>(scope.value); };
    }
    void operator()(const TeardownScope& scope) {
        std::unique_lock lock(mutex_);
        if (!matches_ || !matches_(scope))
            return;
        // The gate catches a single teardown. With the predicate cleared, later ones pass at once,
        // among them those made while the store shuts down.
        matches_ = nullptr;
        entered_ = true;
        changed_.notify_all();
        // Waiting gives up the mutex, which lets waitEntered() and release() in while the
        // destroying thread is held here. The flag stays set once released, so a release that
        // comes before the wait is not lost.
        changed_.wait(lock, [&] { return released_; });
    }
    // Returns false after 20 seconds, so a destroy that never reaches the hook fails the test
    // instead of hanging it.
    bool waitEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<bool(const TeardownScope&)> matches_;
    bool entered_ = false;
    bool released_ = false;
};

std::size_t count(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

TEST(SessionCaptures, AClosingCaptureIsDestroyedOnceAndTakesNoNewChannel) {
    TeardownGate gate; // outlives the store, whose shutdown still calls the hook
    CaptureFixture f;
    const auto created =
        f.store->createCapture(f.attachFileRadio("r").id, SessionFixture::center, 0, client());
    gate.holdAt<TeardownScope::Capture>();
    // The hook refers to the gate and does not copy it: a mutex cannot be copied, and the test
    // must release the same gate the destroy is waiting on.
    f.store->setTeardownHook([&](const TeardownScope& scope) { gate(scope); });
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    auto first = std::async(std::launch::async, [&] { f.store->destroyCapture(created.id, client()); });
    ASSERT_TRUE(gate.waitEntered());
    f.store->destroyCapture(created.id, client()); // returns at once
    // The first destroy is still held in its hook, yet the capture already counts as gone for new
    // channels. The result is only stored here and checked after the release, since a failed
    // assertion at this point would leave the first destroy blocked.
    const auto refused = errorOf([&] { f.store->createChannel(created.id, nfmChannel(), client()); });
    gate.release();
    first.get();

    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code(), EngineError::Code::captureNotFound);
    EXPECT_EQ(refused->target(), created.id.string());
    const auto names = describeAll(drain(events));
    // Two destroys were called but the removal is announced once. No channel event may appear
    // either, because the refused create must not have added a channel.
    EXPECT_EQ(count(names, "capture:0"), 1u);
    EXPECT_EQ(count(names, "channel:0"), 0u);
    EXPECT_EQ(f.store->snapshot(EventScopeFilter::daemon()).channels_size(), 0);
}

TEST(SessionCaptures, ACaptureDestroyWaitsForAChannelAnotherCallerDestroys) {
    TeardownGate gate; // outlives the store, whose shutdown still calls the hook
    CaptureFixture f;
    const auto created =
        f.store->createCapture(f.attachFileRadio("r").id, SessionFixture::center, 0, client());
    const auto channel = f.store->createChannel(created.id, nfmChannel(), client());
    const auto channelID = *engine::ChannelID::fromString(channel.channel_id());
    // Holds the channel's teardown, so the capture destroy can be started while another caller is
    // still taking that channel down.
    gate.holdAt<TeardownScope::Channel>();
    f.store->setTeardownHook([&](const TeardownScope& scope) { gate(scope); });
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    auto channelDestroy =
        std::async(std::launch::async, [&] { f.store->destroyChannel(channelID, client(), false); });
    ASSERT_TRUE(gate.waitEntered());
    // Needs its own thread, since it may have to wait for the held channel. The gate opens right
    // after, so this destroy may reach the channel before or after the release, and the expected
    // events are the same either way.
    auto captureDestroy =
        std::async(std::launch::async, [&] { f.store->destroyCapture(created.id, client()); });
    gate.release();
    channelDestroy.get();
    captureDestroy.get();

    // The channel is announced once, by whichever caller took it down, and ahead of the capture. A
    // capture destroy that did not wait could put capture:0 first, and one that destroyed the
    // channel again would add a second channel:0.
    EXPECT_EQ(describeAll(drain(events)),
              (std::vector<std::string>{"channel:0", "capture:0", "device:AVAILABLE"}));
    const auto state = f.store->snapshot(EventScopeFilter::daemon());
    EXPECT_EQ(state.captures_size() + state.channels_size(), 0);
}

} // namespace
} // namespace corvane::server

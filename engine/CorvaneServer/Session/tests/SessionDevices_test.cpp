// Devices in the session: the mirror of the registry, a USB radio (a scripted HackRF board) that is
// unplugged and plugged in again under its captures, IQ files and rtl_tcp servers attached by
// clients, and the refusals and failures of a detach.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneServer/Session/SessionStore.hpp"
#include "DevicesTestSupport.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::server {
namespace {

using engine::DeviceEvent;
using engine::DeviceState;
using namespace testing;
using namespace std::chrono_literals;

// ---- Mirror ----

TEST(SessionDevices, MirrorListsKnownRadiosSilentlyThenAppliesRegistryEventsInOrder) {
    // Both radios go straight into the registry, past the store, so the session can learn of them
    // only through the mirror.
    DevicesFixture f;
    f.plugBoard(true);
    const auto usb = f.listedBoard();
    const auto file = f.registry->attachFileDevice(f.filePath("first"), true);
    // Subscribed before the mirror starts, otherwise an event wrongly published for the radios
    // already known would go unseen.
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    f.store->startDeviceMirror();
    // Compares whole descriptors and their order, not just which radios are present.
    EXPECT_EQ(f.store->listDevices(), f.registry->devices());
    EXPECT_TRUE(drain(events).empty()) << "radios known at the start are listed without events";

    // Changes that tell the session nothing new publish nothing.
    f.store->applyDeviceEvent(DeviceEvent::removed(engine::DeviceID()));
    // This descriptor equals the one already listed, and the removal before it names an id the
    // session does not have, so neither alters the list.
    f.store->applyDeviceEvent(DeviceEvent::changed(file));
    EXPECT_TRUE(drain(events).empty());

    const auto second = f.registry->attachFileDevice(f.filePath("second"), false);
    f.plugBoard(false);
    // The mirror works on its own time, so the test waits for the last expected event. The file
    // was attached before the unplug, and the events must keep that order.
    const auto seen = popUntil(events, [](const auto& e) { return isDevice(e, corvane::v1::DISCONNECTED); });
    EXPECT_EQ(describeAll(seen), (std::vector<std::string>{"device:AVAILABLE", "device:DISCONNECTED"}));
    // No client asked for these changes in the session, so the daemon is named as their cause.
    EXPECT_EQ(causes(seen), (std::vector<std::string>{"daemon", "daemon"}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]->device().device_id(), second.id.string());
    EXPECT_TRUE(f.sessionDevice(second.id));
    EXPECT_FALSE(f.sessionDevice(usb.id)) << "an unplugged radio no capture uses leaves the list";
}

// The mirror runs behind the session (held here in the loss of another radio): the registry's repeats
// of a capture's marks, in use then available, reach it only after the destroy and must announce
// nothing, nor leave the radio taken.
TEST(SessionDevices, RepeatsOfACapturesMarksAppliedLateChangeNothing) {
    // Two radios are needed: losing the first keeps the mirror busy, while the second goes through
    // a capture's whole life and its registry reports pile up behind.
    DevicesFixture f;
    const auto gated = std::make_shared<GatedFileRadio>(f.filePath("lost"), "lost");
    const auto lost = f.registry->attachVirtualDevice(gated).descriptor;
    const auto radio = f.registry->attachFileDevice(f.filePath("late"), true);
    f.store->startDeviceMirror();
    const auto by = client();
    // The capture has to exist before the gate is armed, because starting a capture takes a
    // snapshot too and would stop this thread in the gate.
    f.store->createCapture(lost.id, SessionFixture::center, 0, by);

    // The mirror stops at the lost radio's capture snapshot until the test lets it through.
    std::mutex mutex;
    std::condition_variable changed;
    bool inGate = false;
    bool released = false;
    // Runs on whichever thread reads the radio's gains. Here that is the mirror, as it takes a
    // snapshot of the lost radio's capture.
    gated->armGainsGate([&] {
        std::unique_lock lock(mutex);
        inGate = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    // Goes through the registry and not the store, so that the mirror is the one to handle the
    // loss.
    f.registry->detachVirtualDevice(lost.id);
    {
        std::unique_lock lock(mutex);
        // From here on the mirror is known to be stuck, and reports made by the registry wait
        // until released is set.
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return inGate; }));
    }
    // Subscribed while the mirror is held, after the lost radio was already announced as
    // disconnected. That is why the list below has its CAPTURE_DETACHED but no DISCONNECTED.
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    const auto capture = f.store->createCapture(radio.id, SessionFixture::center, 0, by).id;
    // Create and destroy both finish while the mirror is held, so its copies of "in use" and
    // "available" are out of date when it gets to them.
    f.store->destroyCapture(capture, by);
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The mirror applies in order: once a radio attached now is listed, it has applied the repeats.
    const auto marker = f.registry->attachFileDevice(f.filePath("marker"), true);
    // Waiting for the marker avoids guessing a delay: whatever the repeats publish has to come
    // before it.
    const auto seen = popUntil(events, [&](const auto& e) {
        return e.has_device() && e.device().device_id() == marker.id.string();
    });

    // The first four events come from the create and the destroy. After the release only the lost
    // capture's detach and the marker follow; a repeat that got through would show as an extra
    // device event between those two.
    EXPECT_EQ(describeAll(seen),
              (std::vector<std::string>{"device:IN_USE", "capture:CAPTURE_ACTIVE", "capture:0",
                                        "device:AVAILABLE", "capture:CAPTURE_DETACHED", "device:AVAILABLE"}));
    // Events about this radio must name the client that made and destroyed the capture; one
    // published by the mirror would name the daemon.
    for (const auto& event : seen)
        if (event->has_device() && event->device().device_id() == radio.id.string())
            EXPECT_EQ(event->caused_by().client_id(), by.id) << describe(*event);
    ASSERT_TRUE(f.sessionDevice(radio.id));
    // Checked apart from the events, since a late "in use" could also change the listed state
    // without announcing it.
    EXPECT_EQ(f.sessionDevice(radio.id)->state, DeviceState::available);
}

// The registry's reports of a file radio's attach and detach reach the mirror only after the session
// has made both, here applied by hand in the registry's order: the radio detached stays gone, and one
// attached anew from the same file (the same id) stays listed through the old removal.
TEST(SessionDevices, ReportsOfADetachedRadioAppliedLateNeitherListNorUnlistIt) {
    DevicesFixture f; // no mirror: the test is the mirror
    // Opened before the first attach, so that no report of the registry is missed. The reports
    // wait here until the test applies them.
    auto reports = f.registry->events();
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    const auto by = client();
    // Collects reports until none has come for 200 ms, then returns them in the registry's order.
    // They are gathered first and applied afterwards, so the session sees them as one late batch.
    const auto pending = [&] {
        std::vector<engine::DeviceEvent> out;
        while (auto report = reports.pop(200ms))
            out.push_back(*report);
        return out;
    };

    const auto radio = f.store->attachFileDevice(f.filePath("late"), true, by);
    f.store->detachDevice(radio.id, by, false);
    // The session announces its own attach and detach at once, without waiting for the registry's
    // reports.
    EXPECT_EQ(describeAll(drain(events)), (std::vector<std::string>{"device:AVAILABLE", "device:DISCONNECTED"}));
    // Replays the arrival and then the removal of a radio the session has already let go. An
    // arrival taken at face value would list it again.
    for (const auto& report : pending())
        f.store->applyDeviceEvent(report);
    EXPECT_TRUE(drain(events).empty()) << "the late arrival listed the radio again";
    EXPECT_FALSE(f.sessionDevice(radio.id));

    const auto first = f.store->attachFileDevice(f.filePath("again"), true, by);
    f.store->detachDevice(first.id, by, false);
    const auto second = f.store->attachFileDevice(f.filePath("again"), true, by);
    // The case depends on this: with a different id the old removal could not touch the new radio,
    // and the checks below would prove nothing.
    ASSERT_EQ(second.id, first.id);
    EXPECT_EQ(describeAll(drain(events)),
              (std::vector<std::string>{"device:AVAILABLE", "device:DISCONNECTED", "device:AVAILABLE"}));
    // The batch holds a removal carrying the very id that is listed now. The session has to
    // recognise it as the result of its own earlier detach and not as the loss of the present
    // radio.
    for (const auto& report : pending())
        f.store->applyDeviceEvent(report);
    EXPECT_TRUE(drain(events).empty()) << "the first removal unlisted the radio attached anew";
    ASSERT_TRUE(f.sessionDevice(second.id));

    // A removal the session did not make still unlists it.
    f.registry->detachVirtualDevice(second.id);
    // The counterpart of the batch above: same id, but this time the session did not detach the
    // radio. Ignoring every removal of an id once detached would leave a dead radio in the list.
    for (const auto& report : pending())
        f.store->applyDeviceEvent(report);
    EXPECT_EQ(describeAll(drain(events)), (std::vector<std::string>{"device:DISCONNECTED"}));
    EXPECT_FALSE(f.sessionDevice(second.id));
}

// ---- Loss and return ----

struct BoardCapture {
    // The ids stay good across an unplug and a replug, so the tests can look up the same radio,
    // capture and channel afterwards.
    engine::DeviceID deviceID;
    engine::CaptureID captureID;
    engine::ChannelID channelID;
};

// The board is plugged in before the mirror starts, so it is listed by the time the mirror is
// running and a capture can be made on it straight away. Tests subscribe to events after this
// call, which keeps the set-up out of their lists.
BoardCapture captureOnBoard(DevicesFixture& f) {
    f.plugBoard(true);
    f.store->startDeviceMirror();
    BoardCapture made;
    made.deviceID = f.listedBoard().id;
    made.captureID = f.store->createCapture(made.deviceID, boardCenterHz, 0, client()).id;
    const auto channel = f.store->createChannel(made.captureID, nfmChannel(), client());
    made.channelID = *engine::ChannelID::fromString(channel.channel_id());
    return made;
}

TEST(SessionDevices, UnplugDetachesTheCaptureAndReplugPutsItBackOnTheRadio) {
    DevicesFixture f;
    const BoardCapture made = captureOnBoard(f);
    // Opened once for both halves: the second popUntil continues where the first stopped, so an
    // event left over from the unplug would show up in the replug's list.
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    f.plugBoard(false);
    auto seen = popUntil(events, [](const auto& e) { return isCapture(e, corvane::v1::CAPTURE_DETACHED); });
    // The radio is reported gone before its capture is reported detached, so a client can tell why
    // the capture stopped.
    EXPECT_EQ(describeAll(seen),
              (std::vector<std::string>{"device:DISCONNECTED", "capture:CAPTURE_DETACHED"}));
    EXPECT_EQ(causes(seen), (std::vector<std::string>{"daemon", "daemon"}));
    const auto kept = f.sessionDevice(made.deviceID);
    ASSERT_TRUE(kept) << "a radio a capture refers to stays listed";
    EXPECT_EQ(kept->state, DeviceState::disconnected);
    EXPECT_TRUE(f.store->channelEngine(made.channelID)) << "the capture keeps its channels";

    f.plugBoard(true);
    // IN_USE closes the return: the radio is announced as available, the capture is put back on
    // it, and only then is the radio marked as taken.
    seen = popUntil(events, [](const auto& e) { return isDevice(e, corvane::v1::IN_USE); });
    EXPECT_EQ(describeAll(seen),
              (std::vector<std::string>{"device:AVAILABLE", "capture:CAPTURE_ACTIVE", "device:IN_USE"}));
    EXPECT_EQ(causes(seen), (std::vector<std::string>{"daemon", "daemon", "daemon"}));
    // The capture is found under its old id, so the replug revived it and did not make a new one.
    EXPECT_FALSE(f.store->captureEngine(made.captureID)->snapshot().detached);
    EXPECT_EQ(f.sessionDevice(made.deviceID)->state, DeviceState::inUse);

    // A second arrival of a radio whose capture is active leaves the capture alone.
    f.store->applyDeviceEvent(DeviceEvent::arrived(f.listedBoard()));
    EXPECT_TRUE(describeAll(drain(events)).empty());
}

TEST(SessionDevices, ARebindRefusedAsBusyIsLoggedAndMarksTheRadioHeldByAnotherProgram) {
    DevicesFixture f;
    const BoardCapture made = captureOnBoard(f);
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    f.plugBoard(false);
    // The unplug must be dealt with before the failure is scripted, so that the next open is the
    // one made for the rebind.
    popUntil(events, [](const auto& e) { return isCapture(e, corvane::v1::CAPTURE_DETACHED); });

    // Set up before the board comes back, because the mirror tries the rebind on its own as soon
    // as it sees the arrival.
    engine::ScopedLogCapture log(spdlog::level::warn);
    f.hackrf->script("open", {HACKRF_ERROR_LIBUSB}); // libusb's busy: another program has the board
    f.plugBoard(true);
    // The line has to name both the capture and the radio. The reason that follows is checked
    // apart from this prefix.
    const std::string expected =
        "rebind of " + made.captureID.string() + " to " + made.deviceID.string() + " failed: ";
    ASSERT_TRUE(log.waitFor(expected, 20s));
    const auto lines = log.lines();
    // The result is used without an end check: waitFor has already seen this text in the log.
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.message.find(expected) != std::string::npos;
    });
    EXPECT_EQ(line->logger, "corvane.store");
    EXPECT_EQ(line->level, spdlog::level::warn);
    EXPECT_NE(line->message.find("another program has the device"), std::string::npos) << line->message;

    // Waits for the mark and not for a state, because the state alone cannot tell a radio held by
    // another program from one used by a capture here.
    const auto seen = popUntil(events, [](const auto& e) {
        return e.has_device() && e.device().features().contains("held_externally");
    });
    EXPECT_EQ(describeAll(seen), (std::vector<std::string>{"device:AVAILABLE", "device:IN_USE"}))
        << "no capture event: the capture stays detached";
    EXPECT_TRUE(f.store->captureEngine(made.captureID)->snapshot().detached);
    // The mark is set on the registry's descriptor as well, not just in the session's copy.
    EXPECT_EQ(f.listedBoard().features.at("held_externally"), engine::FeatureValue(true));
}

// ---- IQ files ----

TEST(SessionDevices, TheSameFileAttachedTwiceIsOneRadioAndOneEvent) {
    // The mirror runs alongside, so the attach and the registry's report of it compete to list the
    // radio. One event must come out of it either way.
    DevicesFixture f;
    f.store->startDeviceMirror();
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    const std::string path = f.filePath("twice");
    const auto by = client();

    const auto first = f.store->attachFileDevice(path, true, by);
    // Asks for the opposite loop setting and as another client; an equal descriptor shows that the
    // second attach changed nothing.
    const auto second = f.store->attachFileDevice(path, false, client());
    EXPECT_EQ(second, first) << "the radio of the first attach, loop setting included";
    // The longer drain gives the mirror time to deliver a second event, should it wrongly publish
    // one.
    const auto seen = drain(events, 300ms);
    EXPECT_EQ(describeAll(seen), (std::vector<std::string>{"device:AVAILABLE"}));
    ASSERT_EQ(seen.size(), 1u);
    const std::string cause = seen[0]->caused_by().client_id();
    EXPECT_TRUE(cause == by.id || cause == "daemon") << "the attach or the mirror, whichever came first";
    EXPECT_EQ(f.store->listDevices().size(), 1u);

    // The failed attach must neither add an entry nor disturb the radio that is already listed.
    const auto missing = errorOf([&] { f.store->attachFileDevice(f.dir / "absent.cf32", false, by); });
    ASSERT_TRUE(missing) << "a registry refusal comes through unchanged";
    EXPECT_EQ(f.store->listDevices().size(), 1u);
}

// ---- rtl_tcp servers ----

TEST(SessionDevices, AnEndpointNobodyAnswersFailsAndLeavesNothingBehind) {
    DevicesFixture f;
    f.store->startDeviceMirror();
    // A server is started just to be given a port and is gone at the end of the block, so a
    // connection to that port finds no listener.
    std::uint16_t closedPort = 0;
    {
        FakeRTLTCPServer gone(streamingServer());
        closedPort = gone.port();
    }
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    auto attach = [&] { f.store->attachRemoteDevice("127.0.0.1", closedPort, client()); };
    // The second round checks that the first left no attempt behind that a later attach would
    // join: it has to fail by itself with the same code.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto error = errorOf(attach);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), "DEVICE_IO") << error->message();
    }
    // A failure must leave no trace in any of the places an attach writes to: the session's list,
    // the registry, the remembered endpoints and the event stream.
    EXPECT_TRUE(f.store->listDevices().empty());
    EXPECT_TRUE(f.registry->devices().empty());
    EXPECT_TRUE(f.rememberedNow().empty());
    EXPECT_TRUE(drain(events).empty());
}

TEST(SessionDevices, AClientAttachOfACommandLineEndpointClaimsAndRemembersIt) {
    DevicesFixture f;
    FakeRTLTCPServer server(streamingServer());
    auto remote = std::make_shared<engine::RTLTCPDevice>("127.0.0.1", server.port());
    // Opened by hand before it is registered. This is the one connection that the count further
    // down allows.
    remote->open();
    const auto listed =
        f.registry->attachVirtualDevice(remote, engine::VirtualDeviceOrigin::operatorFlag).descriptor;
    f.store->startDeviceMirror();

    // Tried before any client has attached the endpoint. The same call succeeds at the end, and
    // the client's attach in between is what makes the difference.
    const auto refused = errorOf([&] { f.store->detachDevice(listed.id, client(), false); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(),
              listed.model + " is configured with --rtltcp on the daemon's command line; remove the flag");

    // Returns the radio already listed, same id included. The attach adds the client's claim and
    // the remembered endpoint, without opening a link of its own.
    EXPECT_EQ(f.store->attachRemoteDevice("127.0.0.1", server.port(), client()), listed);
    EXPECT_EQ(server.accepted(), 1) << "no second connection";
    EXPECT_EQ(f.rememberedNow().size(), 1u);
    // Now accepted, although the radio came from the command line, and it also drops the
    // remembered endpoint.
    f.store->detachDevice(listed.id, client(), false);
    EXPECT_TRUE(f.rememberedNow().empty());
    EXPECT_FALSE(f.sessionDevice(listed.id));
}

TEST(SessionDevices, ARemoteWhoseLinkDropsDetachesItsCaptureUntilTheRegistryReconnectsIt) {
    DevicesFixture f;
    f.store->startDeviceMirror();
    FakeRTLTCPServer server(streamingServer());
    const auto remote = f.store->attachRemoteDevice("127.0.0.1", server.port(), client());
    const auto capture = f.store->createCapture(remote.id, boardCenterHz, 0, client()).id;
    // Subscribed once the capture runs, so the lists below hold only the loss and the return.
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    server.dropLink();
    auto seen = popUntil(events, [](const auto& e) { return isCapture(e, corvane::v1::CAPTURE_DETACHED); });
    EXPECT_EQ(describeAll(seen),
              (std::vector<std::string>{"device:DISCONNECTED", "capture:CAPTURE_DETACHED"}));

    f.registry->poll(); // the pass that reconnects remotes
    seen = popUntil(events, [](const auto& e) { return isCapture(e, corvane::v1::CAPTURE_ACTIVE); });
    // The wait ends at the capture's event, so this list says nothing about how the radio is
    // marked afterwards.
    EXPECT_EQ(describeAll(seen), (std::vector<std::string>{"device:AVAILABLE", "capture:CAPTURE_ACTIVE"}));
    // The capture is looked up by the id it had before the link dropped: it was kept and reused.
    EXPECT_FALSE(f.store->captureEngine(capture)->snapshot().detached);
}

// ---- Detach ----

TEST(SessionDevices, DetachRefusalsNameTheDeviceAndChangeNothing) {
    // Sets up one radio for each ground of refusal: a remote, a USB board, one with the operator's
    // origin and one with a capture still starting.
    DevicesFixture f;
    f.plugBoard(true);
    FakeRTLTCPServer server(streamingServer());
    const auto usb = f.listedBoard();
    const auto by = client();
    f.store->startDeviceMirror();
    const auto remote = f.store->attachRemoteDevice("127.0.0.1", server.port(), by);
    // Plays a file, but is registered with the operator's origin. The refusal goes by that origin,
    // which is why its message speaks of the command line and not of the kind of radio.
    const auto operatorRadio = std::make_shared<GatedFileRadio>(f.filePath("flag"), "flag");
    const auto flagged =
        f.registry->attachVirtualDevice(operatorRadio, engine::VirtualDeviceOrigin::operatorFlag).descriptor;
    // Keeps the descriptor, to name the radio in calls, and the radio object, to arm its gate.
    const auto [gatedDescriptor, gated] = [&] {
        auto radio = std::make_shared<GatedFileRadio>(f.filePath("gated"), "gated");
        return std::make_pair(f.registry->attachVirtualDevice(radio).descriptor, radio);
    }();
    f.store->startDeviceMirror();

    // A capture stays in its start until the test lets its first snapshot through.
    std::mutex mutex;
    std::condition_variable changed;
    bool inGate = false;
    bool released = false;
    // Armed before the capture is created, so that the start itself runs into the gate.
    gated->armGainsGate([&] {
        std::unique_lock lock(mutex);
        inGate = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    // Needs a thread of its own: createCapture does not return until the gate opens, and the
    // detach has to be tried meanwhile.
    auto starting = std::async(std::launch::async, [&] {
        return f.store->createCapture(gatedDescriptor.id, SessionFixture::center, 0, by);
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return inGate; }));
    }

    const engine::DeviceID unknown;
    struct Case {
        std::string name;
        engine::DeviceID id;
        bool fileOnly;
        std::string code;
        std::string message;
    };
    // The USB board appears twice to fix the order of the checks: with fileOnly set it is refused
    // for not being a file, and only without it for being plugged in.
    const std::vector<Case> cases = {
        {"unknown", unknown, false, "DEVICE_NOT_FOUND", "no such device"},
        {"file only, rtl_tcp", remote.id, true, "INVALID_ARGUMENT",
         remote.model + " is not a file the daemon plays; DetachDevice takes any device a client attached"},
        {"file only, USB", usb.id, true, "INVALID_ARGUMENT",
         usb.model + " is not a file the daemon plays; DetachDevice takes any device a client attached"},
        {"USB", usb.id, false, "INVALID_ARGUMENT",
         usb.model + " is a radio plugged into this machine, not a device a client attached; unplug it"},
        {"command line", flagged.id, false, "INVALID_ARGUMENT",
         flagged.model + " is configured with --rtltcp on the daemon's command line; remove the flag"},
        {"starting", gatedDescriptor.id, false, "DEVICE_BUSY", "a capture is starting on it; try again"},
    };
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);
    // Taken while the capture is starting, the same situation as in the comparison after the loop,
    // so a difference can only come from the refused detaches.
    const auto before = f.store->listDevices();
    for (const auto& c : cases) {
        const auto error = errorOf([&] { f.store->detachDevice(c.id, by, c.fileOnly); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), c.code) << c.name;
        EXPECT_EQ(error->message(), c.message) << c.name;
        // The error names the id that was asked for, even when no such device exists.
        EXPECT_EQ(error->target(), c.id.string()) << c.name;
    }
    EXPECT_TRUE(describeAll(drain(events)).empty());
    EXPECT_EQ(f.store->listDevices(), before);
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The start was only held up: it completes normally although a detach of its radio was tried
    // in the middle of it.
    const auto capture = starting.get();
    EXPECT_TRUE(f.store->captureEngine(capture.id)) << "the capture that was starting is there";
    // The remembered endpoint is that of the remote, whose refused detach must not have forgotten
    // it.
    EXPECT_EQ(f.rememberedNow().size(), 1u);
}

TEST(SessionDevices, DetachDestroysTheCapturesThenAnnouncesTheRadioGone) {
    DevicesFixture f;
    f.store->startDeviceMirror();
    const auto by = client();
    const auto radio = f.store->attachFileDevice(f.filePath("detach"), true, by);
    // The capture belongs to a different client than the one detaching, so the detach has to take
    // down other clients' captures too.
    const auto capture = f.store->createCapture(radio.id, SessionFixture::center, 0, client()).id;
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    // fileOnly is true here and the call goes through, because the radio is a file; the refusals
    // above cover the other kinds.
    f.store->detachDevice(radio.id, by, true);
    // Collects up to the first DISCONNECTED, so finding the capture's removal among these events
    // also proves that it came earlier.
    const auto seen = popUntil(events, [](const auto& e) { return isDevice(e, corvane::v1::DISCONNECTED); });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(describe(*seen.back()), "device:DISCONNECTED");
    EXPECT_EQ(seen.back()->caused_by().client_id(), by.id);
    EXPECT_TRUE(
        std::any_of(seen.begin(), seen.end(), [](const auto& e) { return describe(*e) == "capture:0"; }));
    EXPECT_FALSE(f.store->captureEngine(capture));
    EXPECT_FALSE(f.sessionDevice(radio.id));
    EXPECT_TRUE(drain(events).empty()) << "the registry's removal finds nothing left to announce";
}

// The registry lost the radio while its captures were being destroyed: the session has unlisted it,
// and every client hears so before the error returns.
TEST(SessionDevices, AFailedRegistryDetachStillAnnouncesTheRadioGone) {
    DevicesFixture f; // no mirror: the registry's own removal would announce the radio gone as well
    const auto by = client();
    const auto radio = f.store->attachFileDevice(f.filePath("failing"), true, by);
    f.store->createCapture(radio.id, SessionFixture::center, 0, by);
    // Takes the radio out of the registry in the middle of the detach, while the capture is being
    // torn down. When the store then turns to the registry itself, the radio is no longer there.
    f.store->setTeardownHook([&](const TeardownScope&) {
        // The hook does not look at the scope and may be called again; asking first keeps a
        // further call from detaching a radio that has already gone.
        if (f.registry->isDetachableVirtualDevice(radio.id))
            f.registry->detachVirtualDevice(radio.id);
    });
    const auto events = f.store->events(EventScopeFilter::daemon(), std::nullopt);

    // The error reaches the caller even though the session's own part of the detach is done, so an
    // error here does not mean that the radio is still listed.
    const auto error = errorOf([&] { f.store->detachDevice(radio.id, by, false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), "DEVICE_NOT_FOUND");
    const auto seen = popUntil(events, [](const auto& e) { return isDevice(e, corvane::v1::DISCONNECTED); });
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(isDevice(*seen.back(), corvane::v1::DISCONNECTED));
    // With no mirror running, this event can only come from the failing call itself, and it has to
    // name the client that made it.
    EXPECT_EQ(seen.back()->caused_by().client_id(), by.id);
    EXPECT_EQ(seen.back()->device().device_id(), radio.id.string());
    EXPECT_FALSE(f.sessionDevice(radio.id));
}

} // namespace
} // namespace corvane::server

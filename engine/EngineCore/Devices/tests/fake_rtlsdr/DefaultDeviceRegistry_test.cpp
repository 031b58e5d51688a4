// Runs against the fake librtlsdr (CORVANE_RTLSDR_LIBRARY) and a scripted HackRF library; every pass
// is driven by poll().
#include "EngineCore/Devices/DefaultDeviceRegistry.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../IQTestSupport.hpp"
#include "EngineCore/Devices/DeviceIDMap.hpp"
#include "EngineCore/Devices/HackRFDevice.hpp"
#include "EngineCore/Devices/RTLSDRDevice.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "FakeRTLSDR.hpp"
#include "RegistryTestSupport.hpp"

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;
using testing::board;
using testing::dongle;
using testing::drain;
using ::testing::ElementsAre;
using testing::errorOf;
using testing::fakeRTLSDR;
using testing::flag;
using testing::hasFeature;
using ::testing::IsEmpty;
using testing::listed;
using testing::onlyDevice;
using testing::readFile;
using testing::ScriptedHackRFBus;
using testing::TempDir;
using testing::writeFile;
namespace fs = std::filesystem;

// Tests call make() first, then script the two buses and drive passes with poll(). At the 1000 ms
// interval used here a back-off of 2 s equals two passes, which lets the tests count passes
// instead of sleeping.
class RegistryTest : public ::testing::Test {
protected:
    // Empties the fake bus, so dongles and open counts from an earlier test do not carry over.
    void SetUp() override { fakeRTLSDR().reset({}); }

    std::shared_ptr<DefaultDeviceRegistry> make(std::optional<std::string> persistPath = std::nullopt) {
        registry = DefaultDeviceRegistry::create(std::move(persistPath), 1000, true, hackrf);
        // Subscribes before any pass, so the arrivals of the first poll() are in the queue.
        events.emplace(registry->events());
        return registry;
    }

    // The identifier of the one dongle on the bus, after a pass; its events drained.
    DeviceID plugOne(testing::FakeDongle d) {
        fakeRTLSDR().reset({std::move(d)});
        registry->poll();
        drain(*events);
        // Relies on exactly one radio being listed, so the HackRF bus must be empty when this is
        // called.
        return onlyDevice(*registry).id;
    }

    // Keeps one logger's messages in order, so that lines from the drivers or other parts cannot
    // upset an exact comparison.
    std::vector<std::string> registryLines(const ScopedLogCapture& log) {
        std::vector<std::string> lines;
        for (const auto& line : log.lines())
            if (line.logger == "corvane.registry")
                lines.push_back(line.message);
        return lines;
    }

    std::shared_ptr<ScriptedHackRFBus> hackrf = std::make_shared<ScriptedHackRFBus>();
    std::shared_ptr<DefaultDeviceRegistry> registry;
    std::optional<DeviceEventSubscription> events;
};

// Smaller values, zero and negatives are raised to 10, while 10 and 250 pass through unchanged.
TEST_F(RegistryTest, PollIntervalIsAtLeastTenMilliseconds) {
    for (auto [asked, used] :
         {std::pair<std::int64_t, std::int64_t>{5, 10}, {0, 10}, {-4, 10}, {10, 10}, {250, 250}})
        EXPECT_EQ(DefaultDeviceRegistry::create(std::nullopt, asked, true, hackrf)->pollIntervalMs(), used)
            << asked;
}

// The first dongle with a given set of strings keeps the plain key and no collision flag; the next
// ones get #1 and #2. The flag is present as a feature on all four, with the value false where
// there is no collision.
TEST_F(RegistryTest, DonglesSharingTheirUSBStringsGetNumberedKeysAndTheCollisionFlag) {
    TempDir directory;
    const fs::path path = directory / "ids.json";
    make(path.string());
    fakeRTLSDR().reset({dongle("SAME"), dongle("SAME"), dongle("SAME"), dongle("OTHER")});
    registry->poll();

    auto map = DeviceIDMap::decode(readFile(path.string()));
    const std::string key = "SAME|Realtek|RTL2838UHIDIR";
    ASSERT_EQ(map.ids.size(), 4u);
    std::vector<std::pair<std::string, bool>> expected = {
        {key, false}, {key + "#1", true}, {key + "#2", true}, {"OTHER|Realtek|RTL2838UHIDIR", false}};
    // The expected entries stand in bus order, so the loop counter doubles as the driver index
    // that each radio object must report.
    for (std::uint32_t index = 0; index < expected.size(); ++index) {
        auto id = map.ids.at(expected[index].first);
        auto descriptor = listed(*registry, id);
        ASSERT_TRUE(descriptor) << expected[index].first;
        EXPECT_EQ(flag(*descriptor, "serial_collision"), expected[index].second) << expected[index].first;
        EXPECT_TRUE(hasFeature(*descriptor, "serial_collision"));
        EXPECT_EQ(std::dynamic_pointer_cast<RTLSDRDevice>(registry->device(id))->index(), index);
    }
    auto arrivals = drain(*events);
    ASSERT_EQ(arrivals.size(), 4u);
    for (const auto& event : arrivals)
        EXPECT_EQ(event.kind, DeviceEvent::Kind::arrived);
}

// A second board with the same serial must not alter the descriptor of one that is being used. The
// collision is flagged on the newcomer alone, and the whole descriptor of the taken board is
// compared to catch a change in any field.
TEST_F(RegistryTest, ABoardInUseKeepsItsFeaturesWhenANewBoardSharesItsSerial) {
    make();
    hackrf->setBoards({board("SAME")});
    registry->poll();
    auto taken = onlyDevice(*registry).id;
    registry->markInUse(taken, true);
    auto before = listed(*registry, taken);
    hackrf->setBoards({board("SAME"), board("SAME")});
    registry->poll();

    EXPECT_EQ(listed(*registry, taken), before);
    auto devices = registry->devices();
    ASSERT_EQ(devices.size(), 2u);
    // The list runs from the oldest identifier, so the board added second is at position 1.
    EXPECT_EQ(devices[1].state, DeviceState::available);
    EXPECT_TRUE(flag(devices[1], "serial_collision"));
}

TEST_F(RegistryTest, ListsRadiosOldestIdentifierFirst) {
    make();
    hackrf->setBoards({board("B0")});
    fakeRTLSDR().reset({dongle("D0")});
    registry->poll(); // the dongle's id is made first
    // D1 joins the dongle bus ahead of nothing new on the HackRF side, yet must be listed after
    // B0: age of the identifier decides, not the kind of radio.
    fakeRTLSDR().reset({dongle("D0"), dongle("D1")});
    registry->poll();
    auto devices = registry->devices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].serial, "D0");
    EXPECT_EQ(devices[1].serial, "B0");
    EXPECT_EQ(devices[2].serial, "D1");
    // The strings themselves grow with age, so sorting by them gives the same order as sorting by
    // creation.
    EXPECT_LT(devices[0].id.string(), devices[1].id.string());
    EXPECT_LT(devices[1].id.string(), devices[2].id.string());
}

struct HeldCase {
    const char* name;
    int rc;
    std::string first;            // the info line of the first failure, re-check in 2 s
    std::string retryWithSeconds; // a debug line, "{}" standing for the seconds
};

void PrintTo(const HeldCase& c, std::ostream* out) {
    *out << c.name;
}

class HeldDongle : public RegistryTest, public ::testing::WithParamInterface<HeldCase> {};

// The text must contain "{}": without it find() gives npos and replace() throws. With 4, "next
// check in {} s" becomes "next check in 4 s".
std::string withSeconds(std::string text, int seconds) {
    return text.replace(text.find("{}"), 2, std::to_string(seconds));
}

// Tries at passes 1, 3, 7, 15, 31, 63, then every 60 passes; the eighth open succeeds.
TEST_P(HeldDongle, IsRetriedWithGrowingDelaysThenAvailableAgain) {
    const auto& c = GetParam();
    make();
    ScopedLogCapture log(spdlog::level::debug);
    // Seven opens fail with the given code and the next one succeeds, so the dongle is freed on
    // the eighth try.
    fakeRTLSDR().reset({dongle("00000007", std::vector<int>(7, c.rc))});

    std::vector<int> openedAtPass;
    // Runs on past the successful open at pass 183, so an extra open of a radio that is already
    // probed would show up in the list.
    for (int pass = 1; pass <= 200; ++pass) {
        int before = fakeRTLSDR().openCalls(0);
        registry->poll();
        if (fakeRTLSDR().openCalls(0) != before)
            openedAtPass.push_back(pass);
        if (pass == 1) {
            auto descriptor = onlyDevice(*registry);
            EXPECT_EQ(descriptor.state, DeviceState::inUse);
            EXPECT_TRUE(flag(descriptor, "held_externally"));
            // The listed descriptor and the radio object's own one are separate reads, and both
            // have to say in use.
            EXPECT_EQ(registry->device(descriptor.id)->descriptor().state, DeviceState::inUse);
        }
    }
    // The waits are 2, 4, 8, 16, 32, 60 and 60 passes, together 182; counted from pass 1 that puts
    // the last open at pass 183.
    EXPECT_THAT(openedAtPass, ElementsAre(1, 3, 7, 15, 31, 63, 123, 183));

    std::vector<std::string> expected = {c.first};
    // Starts at 4 because the first line has already announced the 2 s wait. Seven failures thus
    // give one opening line and six retry lines.
    for (int seconds : {4, 8, 16, 32, 60, 60})
        expected.push_back(withSeconds(c.retryWithSeconds, seconds));
    expected.push_back("dongle 00000007 (RTL2838UHIDIR) is available again");
    EXPECT_EQ(registryLines(log), expected);
    // At info level just the start and the end of the hold appear; the retries in between are
    // logged at debug level, so a long hold does not fill the log.
    EXPECT_EQ(log.messages(spdlog::level::info),
              (std::vector<std::string>{expected.front(), expected.back()}));

    auto descriptor = onlyDevice(*registry);
    EXPECT_EQ(descriptor.state, DeviceState::available);
    EXPECT_FALSE(hasFeature(descriptor, "held_externally"));
    EXPECT_EQ(std::get<std::string>(descriptor.features.at("tuner")), "R820T");
    auto changes = drain(*events);
    ASSERT_EQ(changes.size(), 2u); // arrived held, then free: the failed retries change nothing
    EXPECT_EQ(changes[0].kind, DeviceEvent::Kind::arrived);
    EXPECT_EQ(changes[1], DeviceEvent::changed(descriptor));
}

// Both codes lead to the same state, flag and timing, and differ in the wording of the log. The
// case names become part of the test names, so they must be plain alphanumeric words.
INSTANTIATE_TEST_SUITE_P(
    Codes, HeldDongle,
    ::testing::Values(
        HeldCase{"busy", -6,
                 "radio 00000007 (RTL2838UHIDIR) could not be opened (rtlsdr_open rc -6): another program "
                 "holds it; "
                 "reported IN_USE, re-checking in 2 s (backoff up to 60 s)",
                 "radio 00000007 still held by another program (rtlsdr_open rc -6); next check in {} s"},
        HeldCase{
            "noPermission", -3,
            "radio 00000007 (RTL2838UHIDIR) could not be opened (rtlsdr_open rc -3): no permission on its "
            "USB "
            "device (udev rules 60-librtlsdr0.rules, group plugdev); reported IN_USE, re-checking in 2 s "
            "(backoff up to 60 s)",
            "radio 00000007 still not accessible (rtlsdr_open rc -3); next check in {} s"}),
    [](const auto& info) { return std::string(info.param.name); });

// The board case of the same back-off: a failure in pass 1 waits 2 s, two passes, so pass 2 must
// leave the board alone and pass 3 tries again.
TEST_F(RegistryTest, AHeldBoardIsRetriedAndReportedAvailableAgain) {
    make();
    ScopedLogCapture log(spdlog::level::debug);
    hackrf->setBoards({board("HRF1", -1000)});
    registry->poll(); // pass 1: held
    registry->poll(); // pass 2: waiting
    EXPECT_EQ(hackrf->opens("HRF1"), 1);
    // Replaces the failing board with one that opens; the count of opens carries on across the
    // call, hence 2 below.
    hackrf->setBoards({board("HRF1")});
    registry->poll(); // pass 3: the retry opens it
    EXPECT_EQ(hackrf->opens("HRF1"), 2);
    registry->poll(); // probed: not opened again
    EXPECT_EQ(hackrf->opens("HRF1"), 2);

    EXPECT_EQ(registryLines(log),
              (std::vector<std::string>{
                  "radio HRF1 (HackRF) could not be opened (hackrf_device_list_open rc -1000): "
                  "another program holds it; reported IN_USE, re-checking in 2 s (backoff up to "
                  "60 s)",
                  "HackRF HRF1 (HackRF) is available again"}));
    auto descriptor = onlyDevice(*registry);
    EXPECT_EQ(descriptor.state, DeviceState::available);
    // The full model name comes with a successful open. While the board was held it went by
    // "HackRF", which is also the name in both log lines.
    EXPECT_EQ(descriptor.model, "HackRF One");
    EXPECT_FALSE(hasFeature(descriptor, "held_externally"));
}

TEST_F(RegistryTest, AMovedDongleChangesOnceAndAnUnpluggedOneIsRemoved) {
    make();
    fakeRTLSDR().reset({dongle("A"), dongle("B")});
    registry->poll();
    auto devices = registry->devices();
    ASSERT_EQ(devices.size(), 2u);
    DeviceID a = devices[0].id, b = devices[1].id;
    ASSERT_EQ(devices[1].serial, "B");
    // Holding the radio object lets the test compare identity after the move and read its state
    // after the registry has dropped it.
    auto dongleB = std::dynamic_pointer_cast<RTLSDRDevice>(registry->device(b));
    drain(*events);

    fakeRTLSDR().reset({dongle("B")}); // A pulled out: B moves from index 1 to 0
    registry->poll();
    auto moved = drain(*events);
    // Two events are expected in this order: the removal of A, then one change for B because its
    // index went from 1 to 0.
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0], DeviceEvent::removed(a));
    EXPECT_EQ(moved[1].kind, DeviceEvent::Kind::changed);
    EXPECT_EQ(moved[1].id, b);
    EXPECT_EQ(dongleB->index(), 0u);
    EXPECT_EQ(registry->device(b), dongleB) << "the same radio object stays listed";
    registry->poll();
    EXPECT_THAT(drain(*events), IsEmpty()) << "a steady pass publishes nothing";

    fakeRTLSDR().reset({});
    registry->poll();
    EXPECT_THAT(drain(*events), ElementsAre(DeviceEvent::removed(b)));
    EXPECT_EQ(dongleB->descriptor().state, DeviceState::disconnected)
        << "a capture still holding it sees it gone";
    EXPECT_THAT(registry->devices(), IsEmpty());

    fakeRTLSDR().reset({dongle("A")});
    registry->poll();
    auto back = drain(*events);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].kind, DeviceEvent::Kind::arrived);
    // No map file is used here, so the identifier is remembered in the running registry even while
    // the dongle is unplugged.
    EXPECT_EQ(back[0].id, a) << "a dongle plugged in again keeps its identifier";
}

// The first pass opens each radio once to probe it. The other four must not, as an open could
// disturb a radio that is in use elsewhere.
TEST_F(RegistryTest, ASteadyPassOpensNoRadio) {
    make();
    hackrf->setBoards({board("HRF1")});
    fakeRTLSDR().reset({dongle("A")});
    for (int pass = 0; pass < 5; ++pass)
        registry->poll();
    EXPECT_EQ(fakeRTLSDR().openCalls(0), 1);
    EXPECT_EQ(hackrf->opens("HRF1"), 1);
}

// How a radio got into its state before markInUse or markHeldExternally.
enum class Start { available, inUse, held, disconnected };

// One row is a starting state, the markInUse argument and the expected outcome. An empty errorCode
// means the call must succeed; published tells whether exactly one change event or none follows.
struct MarkInUseCase {
    const char* name;
    Start start;
    bool inUse;
    std::optional<std::string> errorCode;
    DeviceState state; // afterwards
    bool published;
};

void PrintTo(const MarkInUseCase& c, std::ostream* out) {
    *out << c.name;
}

class MarkInUse : public RegistryTest, public ::testing::WithParamInterface<MarkInUseCase> {
protected:
    // A dongle in the asked state, with the events so far drained.
    DeviceID prepare(Start start) {
        make();
        auto id = plugOne(dongle("A"));
        switch (start) {
        case Start::available:
            break;
        case Start::inUse:
            registry->markInUse(id, true);
            break;
        case Start::held:
            registry->markHeldExternally(id);
            break;
        case Start::disconnected:
            // The report is applied on the registry's worker, not in this call. Waiting for its
            // event keeps it from arriving after the drain below and being taken for a result of
            // the call under test.
            registry->stateChangeCallback(id)(DeviceState::disconnected);
            EXPECT_TRUE(events->pop(10s).has_value()); // the worker applied it
            break;
        }
        drain(*events);
        return id;
    }
};

TEST_P(MarkInUse, MovesTheStateAndEndsAHold) {
    const auto& c = GetParam();
    auto id = prepare(c.start);
    auto error = errorOf([&] { registry->markInUse(id, c.inUse); });
    EXPECT_EQ(error ? std::optional(error->code()) : std::nullopt, c.errorCode);
    if (error) {
        EXPECT_EQ(error->target(), id.string());
    }

    // Looked up after the call even when it threw, because a refused radio must remain listed in
    // its old state.
    auto descriptor = listed(*registry, id);
    ASSERT_TRUE(descriptor) << "still listed";
    EXPECT_EQ(descriptor->state, c.state);
    if (c.start != Start::disconnected) { // there the report came from the test, not from the radio
        EXPECT_EQ(registry->device(id)->descriptor().state, c.state) << "the radio object follows";
    }
    // Checked for each row: taking or releasing a held radio clears the hold, and the other rows
    // never had one.
    EXPECT_FALSE(hasFeature(*descriptor, "held_externally"));
    auto published = drain(*events);
    if (c.published) {
        EXPECT_THAT(published, ElementsAre(DeviceEvent::changed(*descriptor)));
    } else {
        EXPECT_THAT(published, IsEmpty());
    }
}

// takeHeld publishes although the state is in use before and after, because the external-hold
// feature disappears. takeTaken and releaseFree change nothing and stay silent.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkInUse,
    ::testing::Values(
        MarkInUseCase{"takeFree", Start::available, true, std::nullopt, DeviceState::inUse, true},
        MarkInUseCase{"releaseFree", Start::available, false, std::nullopt, DeviceState::available, false},
        MarkInUseCase{"takeTaken", Start::inUse, true, std::nullopt, DeviceState::inUse, false},
        MarkInUseCase{"releaseTaken", Start::inUse, false, std::nullopt, DeviceState::available, true},
        MarkInUseCase{"takeHeld", Start::held, true, std::nullopt, DeviceState::inUse, true},
        MarkInUseCase{"releaseHeld", Start::held, false, std::nullopt, DeviceState::available, true},
        MarkInUseCase{"takeDisconnected", Start::disconnected, true, "DEVICE_DETACHED",
                      DeviceState::disconnected, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, MarkInUseOnAnUnknownRadioFails) {
    make();
    // A default-constructed identifier is a new one that matches no listed radio.
    DeviceID unknown;
    auto error = errorOf([&] { registry->markInUse(unknown, true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, EngineError::deviceNotFound(unknown.string()));
}

TEST_F(RegistryTest, TakingAHeldRadioEndsItsBackoffAtOnce) {
    make();
    // The first scripted failure is used up by the probe in plugOne, which leaves the dongle held
    // until pass 3.
    auto id = plugOne(dongle("A", {-6, -6, -6}));
    registry->markInUse(id, true);
    registry->markInUse(id, false);
    int before = fakeRTLSDR().openCalls(0);
    // This is pass 2. Had the hold survived being taken and released, the back-off would skip the
    // dongle here and the open count would not move.
    registry->poll(); // free, stored tuner unknown: probed at once, no waiting for the back-off
    EXPECT_EQ(fakeRTLSDR().openCalls(0), before + 1);
}

// A row can expect a log line without a change: a radio that is already held keeps its descriptor
// and gets a longer wait.
struct HeldExternallyCase {
    const char* name;
    bool board;
    Start start;
    bool changes;
    std::string line; // empty: nothing logged
};

void PrintTo(const HeldExternallyCase& c, std::ostream* out) {
    *out << c.name;
}

class MarkHeldExternally : public RegistryTest, public ::testing::WithParamInterface<HeldExternallyCase> {};

TEST_P(MarkHeldExternally, HoldsOnlyFreeOrHeldUSBRadios) {
    const auto& c = GetParam();
    make();
    if (c.board)
        hackrf->setBoards({board("HRF1")});
    else
        fakeRTLSDR().reset({dongle("A")});
    registry->poll();
    auto id = onlyDevice(*registry).id;
    if (c.start == Start::inUse)
        registry->markInUse(id, true);
    if (c.start == Start::held)
        registry->markHeldExternally(id);
    if (c.start == Start::disconnected) {
        // Removes the arrival first, so that the event popped next can be nothing but the
        // disconnection.
        drain(*events);
        registry->stateChangeCallback(id)(DeviceState::disconnected);
        ASSERT_TRUE(events->pop(10s).has_value()); // the worker applied it
        ASSERT_EQ(onlyDevice(*registry).state, DeviceState::disconnected);
    }
    auto before = onlyDevice(*registry);
    drain(*events);

    // Capture begins after the setup, which may itself log a hold, so the comparison below sees
    // the lines of this one call.
    ScopedLogCapture log(spdlog::level::debug);
    registry->markHeldExternally(id);
    auto after = onlyDevice(*registry);
    auto published = drain(*events);
    if (c.changes) {
        EXPECT_EQ(after.state, DeviceState::inUse);
        EXPECT_TRUE(flag(after, "held_externally"));
        EXPECT_EQ(registry->device(id)->descriptor().state, DeviceState::inUse);
        EXPECT_THAT(published, ElementsAre(DeviceEvent::changed(after)));
    } else {
        EXPECT_EQ(after, before);
        EXPECT_THAT(published, IsEmpty());
    }
    EXPECT_EQ(registryLines(log),
              c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
}

// A free radio starts at 2 s; heldDongle was marked once during setup, so its second mark
// announces 4 s. The lines also name the open call and code of the radio's own library.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkHeldExternally,
    ::testing::Values(
        HeldExternallyCase{
            "freeDongle", false, Start::available, true,
            "radio A (RTL2838UHIDIR) could not be opened (rtlsdr_open rc -6): another program holds "
            "it; reported IN_USE, re-checking in 2 s (backoff up to 60 s)"},
        HeldExternallyCase{
            "freeBoard", true, Start::available, true,
            "radio HRF1 (HackRF One) could not be opened (hackrf_open_by_serial rc -1000): another "
            "program holds it; reported IN_USE, re-checking in 2 s (backoff up to 60 s)"},
        HeldExternallyCase{"heldDongle", false, Start::held, false,
                           "radio A still held by another program (rtlsdr_open rc -6); next check in 4 s"},
        HeldExternallyCase{"takenByUs", false, Start::inUse, false, ""},
        HeldExternallyCase{"disconnected", false, Start::disconnected, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike markInUse, which throws for an identifier it does not know, this call returns quietly and
// logs nothing.
TEST_F(RegistryTest, MarkHeldExternallyIgnoresUnknownRadios) {
    make();
    ScopedLogCapture log(spdlog::level::debug);
    registry->markHeldExternally(DeviceID());
    EXPECT_THAT(registryLines(log), IsEmpty());
}

TEST_F(RegistryTest, AFailingHackRFLibraryLeavesTheDongleChangesAppliedAndWarnsOncePerFailure) {
    make();
    hackrf->setBoards({board("HRF1")});
    registry->poll();
    drain(*events);
    ScopedLogCapture log(spdlog::level::debug);

    auto initFailed = EngineError::deviceIO("hackrf_init failed: HACKRF_ERROR_LIBUSB (-1000)");
    // From here enumeration of the boards fails while the dongle bus works, so a pass has one good
    // and one failed half.
    hackrf->setFailure(initFailed);
    fakeRTLSDR().reset({dongle("A")});
    for (int pass = 0; pass < 5; ++pass)
        registry->poll();
    auto devices = registry->devices();
    ASSERT_EQ(devices.size(), 2u) << "the known board stays listed, the new dongle is added";
    EXPECT_EQ(devices[0].serial, "HRF1");
    EXPECT_EQ(devices[1].serial, "A");
    auto arrivals = drain(*events);
    // One arrival for A and no removal for HRF1: a failed enumeration is not read as an empty bus.
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].kind, DeviceEvent::Kind::arrived);

    const std::string warning =
        "device enumeration failed (DEVICE_IO: hackrf_init failed: HACKRF_ERROR_LIBUSB "
        "(-1000)); keeping the known dongles until the next poll";
    // Five failing passes give a single warning, since the same failure repeated is not reported
    // again.
    EXPECT_EQ(log.messages(spdlog::level::warn), std::vector<std::string>{warning});

    hackrf->setFailure(std::nullopt);
    // One good pass in between ends the failure, so the same error afterwards counts as new.
    registry->poll();
    hackrf->setFailure(initFailed);
    registry->poll();
    EXPECT_EQ(log.messages(spdlog::level::warn), (std::vector<std::string>{warning, warning}))
        << "reported again after it had cleared";
}

TEST_F(RegistryTest, ProbesTakenWhileAUSBRadioChangedAreAppliedByTheNextPass) {
    make();
    fakeRTLSDR().reset({dongle("A")});
    registry->poll();
    auto a = onlyDevice(*registry).id;
    drain(*events);

    fakeRTLSDR().reset({dongle("A"), dongle("B")});
    // The hook runs on the thread inside poll() and calls back into the registry, changing A after
    // the pass began. A pass that held a plain mutex around enumeration would deadlock here.
    hackrf->setDuringEnumeration([&] { registry->markInUse(a, true); });
    registry->poll();
    // Without the hook the next pass runs undisturbed and can apply its probes, which adds B.
    hackrf->setDuringEnumeration({});
    EXPECT_EQ(registry->devices().size(), 1u) << "the probes of that pass are dropped";
    EXPECT_EQ(drain(*events).size(), 1u); // the markInUse change only

    registry->poll();
    EXPECT_EQ(registry->devices().size(), 2u);
}

TEST_F(RegistryTest, ARadioThatReportsADeadStreamIsChangedThenRemovedWhenGone) {
    make();
    auto id = plugOne(dongle("A"));
    registry->markInUse(id, true);
    drain(*events);
    auto radio = registry->device(id);
    radio->open();
    radio->startStreaming(CaptureID(), [](const SampleBuffer&, const SampleTime&) {});
    // The stream has to be inside the driver's read loop before it is ended, otherwise there would
    // be nothing to interrupt.
    ASSERT_TRUE(fakeRTLSDR().waitForReadLoop(10s));
    fakeRTLSDR().endStream(-5); // pulled out while streaming

    // The event arrives from the worker, so it is waited for. The radio stays listed as
    // disconnected until a pass no longer finds it on the bus.
    auto changed = events->pop(10s);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->kind, DeviceEvent::Kind::changed);
    EXPECT_EQ(changed->descriptor->state, DeviceState::disconnected);
    radio->close();

    fakeRTLSDR().reset({});
    registry->poll();
    EXPECT_THAT(drain(*events), ElementsAre(DeviceEvent::removed(id)));
}

TEST_F(RegistryTest, AStateReportOfTheStateAlreadyListedPublishesNothing) {
    make();
    auto id = plugOne(dongle("A"));
    auto report = registry->stateChangeCallback(id);
    // Reports are applied in order, so the second one serves as a marker: had this one published
    // an event, it would be popped first and its state would not be disconnected.
    report(DeviceState::available);
    report(DeviceState::disconnected);
    auto event = events->pop(10s);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->descriptor->state, DeviceState::disconnected);
    EXPECT_THAT(drain(*events), IsEmpty());
}

TEST_F(RegistryTest, IdentifiersSurviveARestartThroughTheMapFile) {
    TempDir directory;
    // The state directory does not exist yet, so saving the map has to create it.
    auto path = directory / "state/ids.json";
    make(path);
    hackrf->setBoards({board("HRF1")});
    fakeRTLSDR().reset({dongle("A"), dongle("B")});
    registry->poll();
    auto before = registry->devices();
    ASSERT_EQ(before.size(), 3u);

    // The old registry is let go before make() builds the next, so the second one starts from the
    // file alone.
    events.reset();
    registry.reset();
    make(path);
    registry->poll();
    auto after = registry->devices();
    ASSERT_EQ(after.size(), 3u);
    // Comparing by position works because the list is ordered by identifier, and equal identifiers
    // give equal order.
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].serial, before[i].serial);
    }

    events.reset();
    registry = DefaultDeviceRegistry::create(std::nullopt, 1000, true, hackrf);
    registry->poll();
    EXPECT_NE(registry->devices().front().id, before.front().id) << "without a file every run names anew";
}

TEST_F(RegistryTest, ABadMapFileIsKeptAsBadAndReplacedAtTheFirstNewIdentifier) {
    // A wrong entry, and a number the JSON parser cannot hold (it throws its own range error).
    for (const std::string bad : {"{\"ids\": {\"A|Realtek|RTL2838UHIDIR\": 17}}",
                                  "{\"ids\": {\"A|Realtek|RTL2838UHIDIR\": 34e60000001}}"}) {
        SCOPED_TRACE(bad);
        TempDir directory;
        const fs::path path = directory / "ids.json";
        writeFile(path.string(), bad);
        ScopedLogCapture log(spdlog::level::debug);
        make(path.string());
        // Loading the damaged file gives no warning yet; the single one expected below comes with
        // the first new identifier, when the file is replaced.
        EXPECT_THAT(log.messages(spdlog::level::warn), IsEmpty());
        fakeRTLSDR().reset({dongle("A")});
        registry->poll();

        // The damaged file must survive byte for byte under the .bad name, while the original path
        // holds a valid map.
        EXPECT_EQ(readFile(path.string() + ".bad"), bad);
        auto map = DeviceIDMap::decode(readFile(path.string()));
        EXPECT_EQ(map.ids.at("A|Realtek|RTL2838UHIDIR"), onlyDevice(*registry).id);
        EXPECT_EQ(log.messages(spdlog::level::warn).size(), 1u);
        // The registry is a fixture member and would outlive this iteration's directory, so it is
        // released before the directory is deleted.
        events.reset();
        registry.reset();
    }
}

TEST_F(RegistryTest, StopEndsSubscriptionsAndStartPollsAgain) {
    // Uses 10 ms instead of make()'s 1000 ms because the registry's own loop drives the passes
    // here and the test waits for them.
    registry = DefaultDeviceRegistry::create(std::nullopt, 10, true, hackrf);
    auto subscription = registry->events();
    fakeRTLSDR().reset({dongle("A")});
    registry->start();
    registry->start(); // no second loop
    auto arrived = subscription.pop(10s);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->kind, DeviceEvent::Kind::arrived);
    registry->stop();
    EXPECT_FALSE(registry->started());
    // Takes whatever events were still queued at the stop, until pop() returns nothing.
    while (subscription.pop(0ms)) {
    }
    EXPECT_TRUE(subscription.ended());

    // The earlier subscription ended with stop(), so a new one is needed. The registry still knows
    // A, which makes its removal the first event after the restart rather than another arrival.
    auto again = registry->events();
    fakeRTLSDR().reset({});
    registry->start();
    auto removed = again.pop(10s);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->kind, DeviceEvent::Kind::removed);
    registry->stop();
}

// With hardware enumeration off the registry still starts and accepts poll(), yet a dongle and a
// board that are present are neither listed nor opened.
TEST_F(RegistryTest, WithoutHardwareEnumerationOnlyDirectPollsSkipTheUSBSteps) {
    registry = DefaultDeviceRegistry::create(std::nullopt, 10, false, hackrf);
    fakeRTLSDR().reset({dongle("A")});
    hackrf->setBoards({board("HRF1")});
    registry->start();
    EXPECT_TRUE(registry->started());
    registry->poll();
    registry->stop();
    EXPECT_THAT(registry->devices(), IsEmpty());
    EXPECT_EQ(fakeRTLSDR().openCalls(0), 0);
    EXPECT_EQ(hackrf->opens("HRF1"), 0);
}

} // namespace
} // namespace corvane::engine

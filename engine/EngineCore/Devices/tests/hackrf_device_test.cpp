/*
 * Tests HackRF board listing and the HackRF device against fakes, so no hardware is needed. The
 * listing tests fill a local FakeBoards and reach it through a global pointer, because the calls
 * handed to the enumeration are plain functions without a context argument. The device tests share
 * a FakeHackRFLibrary through a fixture; it records calls as text and returns scripted error
 * codes. They compare that record with the exact order of library calls, and clear it first
 * wherever earlier calls would get in the way.
 */
#include "EngineCore/Devices/HackRFDevice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "EngineCore/Logging.hpp"
#include "FakeHackRFLibrary.hpp"
#include "ThrownError.hpp"

namespace corvane::engine {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeHackRFLibrary;
using ::testing::IsEmpty;
using testing::thrownError;

// A board list as libhackrf would hand it over, behind plain functions.
struct FakeBoards {
    // An empty entry is listed as a null serial pointer, not as an empty string.
    std::vector<std::string> serials;
    std::map<int, int> openResults;           // index -> hackrf_device_list_open code
    std::map<int, bool> openWithoutHandle;    // index -> succeeds without a handle
    std::map<int, std::pair<int, int>> board; // index -> (hackrf_board_id_read code, identifier)
    int initResult = 0;
    bool nullList = false;
    // Indexes in the order they were opened, failed attempts included, so a test can see which
    // boards were left alone.
    std::vector<int> opened;
    int closes = 0;
    int frees = 0;

    // Holds the pointer array that list refers to. The pointers lead into serials, so serials must
    // not change while a list is in use.
    std::vector<char*> serialTexts;
    hackrf_device_list_t list{};
};

// Each test that uses it points it at its own local and sets it back to null before that local
// goes away.
FakeBoards* boards = nullptr;

int fakeInit() {
    return boards->initResult;
}
hackrf_device_list_t* fakeList() {
    if (boards->nullList) {
        return nullptr;
    }
    // Emptied first so that a second listing does not append to the pointers of the first.
    boards->serialTexts.clear();
    for (std::string& serial : boards->serials) {
        boards->serialTexts.push_back(serial.empty() ? nullptr : serial.data());
    }
    boards->list.serial_numbers = boards->serialTexts.data();
    boards->list.devicecount = static_cast<int>(boards->serials.size());
    return &boards->list;
}
int fakeListOpen(hackrf_device_list_t*, int index, hackrf_device** device) {
    boards->opened.push_back(index);
    // A scripted result returns before the handle is written, as a failed open would leave it.
    if (boards->openResults.contains(index)) {
        return boards->openResults[index];
    }
    // The handle is the index plus one, so that board 0 does not get a null handle: index 3
    // becomes handle 4, and fakeBoardID subtracts the one again. It is only a number and must
    // never be dereferenced.
    if (!boards->openWithoutHandle[index]) {
        *device = reinterpret_cast<hackrf_device*>(static_cast<std::uintptr_t>(index + 1));
    }
    return 0;
}
int fakeBoardID(hackrf_device* device, std::uint8_t* value) {
    int index = static_cast<int>(reinterpret_cast<std::uintptr_t>(device)) - 1;
    // A board without an entry answers success with identifier 2, which the board table below
    // names HackRF One.
    auto [rc, identifier] = boards->board.contains(index) ? boards->board[index] : std::pair{0, 2};
    // The identifier is written only on success, so code under test cannot pick up a value from a
    // failed read.
    if (rc == 0) {
        *value = static_cast<std::uint8_t>(identifier);
    }
    return rc;
}
int fakeClose(hackrf_device*) {
    // Counts the close, then returns 0 for success.
    return ++boards->closes, 0;
}
void fakeFree(hackrf_device_list_t*) {
    ++boards->frees;
}
const char* fakeName(hackrf_error code) {
    // Knows a single name. Any other code gives null, which lets a test reach the "unknown error"
    // text.
    return code == HACKRF_ERROR_NOT_FOUND ? "HACKRF_ERROR_NOT_FOUND" : nullptr;
}

HackRFListCalls fakeCalls() {
    return HackRFListCalls{fakeInit, fakeList, fakeListOpen, fakeBoardID, fakeClose, fakeFree, fakeName};
}

// One listing covers eight outcomes, one per board: claimed elsewhere, identifier read fails, open
// fails, two good models, refused by the gate, null serial, and open succeeding without a handle.
// A failure on one board must not end the listing or change its order.
TEST(HackRFEnumeration, ListsEveryBoardAndOpensOnlyWhatItMay) {
    FakeBoards fake;
    fake.serials = {"claimed", "badid", "held", "one", "pro", "gated", "", "nohandle"};
    fake.board[1] = {-9999, 0};
    fake.openResults[2] = -1000;
    fake.board[4] = {0, 5};
    fake.openWithoutHandle[7] = true;
    boards = &fake;

    auto gate = [](const HackRFProbe& probe) {
        // The gate is asked before the board is opened, so the probe it sees is not yet marked as
        // probed.
        EXPECT_FALSE(probe.probed);
        return probe.serial != "gated";
    };
    auto probes = enumerateHackRFBoards({"claimed"}, gate, fakeCalls());
    // The last field carries the error code. It stays empty for the claimed and the gated board,
    // which were skipped rather than failed, and is -1 for the board that opened without a handle.
    EXPECT_THAT(probes, ElementsAre(HackRFProbe{"claimed", "HackRF", false, std::nullopt},
                                    HackRFProbe{"badid", "HackRF", false, -9999},
                                    HackRFProbe{"held", "HackRF", false, -1000},
                                    HackRFProbe{"one", "HackRF One", true, std::nullopt},
                                    HackRFProbe{"pro", "HackRF Pro", true, std::nullopt},
                                    HackRFProbe{"gated", "HackRF", false, std::nullopt},
                                    HackRFProbe{"", "HackRF One", true, std::nullopt},
                                    HackRFProbe{"nohandle", "HackRF", false, -1}));
    // Index 0 is claimed and 5 is refused by the gate, so neither may be opened.
    EXPECT_THAT(fake.opened, ElementsAre(1, 2, 3, 4, 6, 7));
    // Boards 1, 3, 4 and 6. Board 1 counts although its identifier could not be read, while board
    // 2 failed to open and board 7 gave no handle.
    EXPECT_EQ(fake.closes, 4); // every board that gave a handle
    EXPECT_EQ(fake.frees, 1);
    boards = nullptr;
}

// Covers the two failures that leave nothing to list. Both throw instead of returning an empty
// list, which would look like no boards attached.
TEST(HackRFEnumeration, FailsWhenTheLibraryCannotList) {
    FakeBoards fake;
    boards = &fake;
    fake.initResult = HACKRF_ERROR_NOT_FOUND;
    EngineError init = thrownError([] { enumerateHackRFBoards({}, {}, fakeCalls()); });
    EXPECT_EQ(init.code(), "DEVICE_IO");
    EXPECT_EQ(init.message(), "hackrf_init failed: HACKRF_ERROR_NOT_FOUND (-5)");
    EXPECT_EQ(init.target(), "");
    // fakeName returns null for -2, so the message falls back to "unknown error" and keeps the
    // number.
    fake.initResult = -2;
    EXPECT_EQ(thrownError([] { enumerateHackRFBoards({}, {}, fakeCalls()); }).message(),
              "hackrf_init failed: unknown error (-2)");

    fake.initResult = 0;
    fake.nullList = true;
    EXPECT_EQ(thrownError([] { enumerateHackRFBoards({}, {}, fakeCalls()); }).message(),
              "hackrf_device_list returned null");
    // No list was ever obtained, so there is nothing to free.
    EXPECT_EQ(fake.frees, 0);
    boards = nullptr;
}

TEST(HackRFEnumeration, BoardTable) {
    // Identifiers 2 and 4 share a model name. 0, 6 and 255 lie outside the named ones and fall
    // back to plain "HackRF".
    std::vector<std::pair<int, std::string>> table = {{1, "Jawbreaker"}, {2, "HackRF One"}, {3, "rad1o"},
                                                      {4, "HackRF One"}, {5, "HackRF Pro"}, {0, "HackRF"},
                                                      {6, "HackRF"},     {255, "HackRF"}};
    for (const auto& [identifier, model] : table) {
        EXPECT_EQ(hackRFBoardModel(static_cast<std::uint8_t>(identifier)), model) << identifier;
    }
}

TEST(HackRFEnumeration, DeviceEnumerationGoesThroughTheGivenLibrary) {
    auto library = std::make_shared<FakeHackRFLibrary>();
    library->setProbes({HackRFProbe{"a", "HackRF One", true, std::nullopt}});
    EXPECT_THAT(HackRFDevice::enumerate(
                    {"b"}, [](const HackRFProbe&) { return true; }, library),
                ElementsAre(HackRFProbe{"a", "HackRF One", true, std::nullopt}));
    EXPECT_THAT(library->calls(), ElementsAre("enumerate 1 gated"));
    // A failure inside the library must reach the caller of enumerate as the same kind of error.
    library->setEnumerateFailure(EngineError::deviceIO("hackrf_init failed: HACKRF_ERROR_OTHER (-9999)"));
    EXPECT_EQ(thrownError([&] { HackRFDevice::enumerate({}, {}, library); }).code(), "DEVICE_IO");
}

// Shares one fake library among the devices of a test and checks after each test that no board
// stays open.
class HackRFDeviceTest : public ::testing::Test {
protected:
    // Replaces the fixture's device. The previous one lives on only while a test holds its own
    // pointer to it.
    std::shared_ptr<HackRFDevice> make(const std::string& model = "HackRF One") {
        device = std::make_shared<HackRFDevice>(
            HackRFProbe{"0000000000000000457863c8234e1b5f", model, true, {}}, DeviceID(), library);
        return device;
    }
    // Clears the record after opening, so that a test sees only the calls it causes itself.
    std::shared_ptr<HackRFDevice> opened(const std::string& model = "HackRF One") {
        make(model)->open();
        library->clearCalls();
        return device;
    }
    void TearDown() override {
        // The test's own pointers are gone by now, so this drops the last reference. Many tests
        // never call close and rely on the device's destruction to give the board back.
        device.reset();
        EXPECT_EQ(library->openHandles(), 0) << "a board was left open";
    }

    std::shared_ptr<FakeHackRFLibrary> library = std::make_shared<FakeHackRFLibrary>();
    std::shared_ptr<HackRFDevice> device;
};

TEST_F(HackRFDeviceTest, DescriptorFollowsTheModel) {
    DeviceDescriptor one = make("HackRF One")->descriptor();
    EXPECT_EQ(one.driver, "hackrf");
    EXPECT_EQ(one.usbLocation, "Great Scott Gadgets/HackRF One/0000000000000000457863c8234e1b5f");
    EXPECT_EQ(one.nativeFormat, SampleFormat::cs8);
    EXPECT_EQ(one.tuningRanges, (std::vector<FrequencyRange>{{1'000'000, 6'000'000'000}}));
    EXPECT_EQ(one.sampleRates.size(), 8u);
    EXPECT_EQ(one.features.at("sample_mode"), FeatureValue{std::string("legacy_cs8")});
    EXPECT_EQ(one.features.at("tx_capable"), FeatureValue{true});
    EXPECT_THAT(device->gains(),
                ElementsAre(GainState{"LNA", GainValue::db(8)}, GainState{"VGA", GainValue::db(20)},
                            GainState{"AMP", GainValue::db(0)}));
    EXPECT_EQ(device->inFlightSamples(), 524'288u);

    DeviceDescriptor pro = make("HackRF Pro")->descriptor();
    EXPECT_EQ(pro.tuningRanges, (std::vector<FrequencyRange>{{100'000, 6'000'000'000}}));
}

// A fresh device remembers 2.4 MHz, the lowest frequency of its range, LNA 8, VGA 20 and AMP off,
// and open sends them in this order. Opening it again while open makes no library call.
TEST_F(HackRFDeviceTest, OpenAppliesRememberedSettings) {
    make()->open();
    EXPECT_THAT(library->calls(),
                ElementsAre("initialize", "open 0000000000000000457863c8234e1b5f", "setRate 2400000",
                            "setFrequency 1000000", "setLNAGain 8", "setVGAGain 20", "setAmpEnable 0"));
    library->clearCalls();
    device->open();
    EXPECT_THAT(library->calls(), IsEmpty());
}

// Each case makes one step of open fail and expects the matching error, no open handle and a
// device that still counts as disconnected. The steps reach from initialize to setAmpEnable, the
// last call of an open, where the handle already exists and has to be given back.
TEST_F(HackRFDeviceTest, OpenFailuresLeaveTheBoardClosed) {
    struct Case {
        std::string operation;
        int code;
        std::string name; // what errorName answers for the code
        std::string errorCode;
        std::string message;
    };
    // Code -1000 alone does not decide the error: the name tells busy from missing permission, and
    // only for the open step. The same code from initialize stays a plain DEVICE_IO.
    std::vector<Case> cases = {
        {"open", -1000, "Resource busy", "DEVICE_BUSY",
         "another program has the device (rtl_tcp, SDR++, GQRX, hackrf tools?); quit it and retry"},
        {"open", -1000, "Access denied (insufficient permissions)", "FAILED_PRECONDITION",
         "no permission to open the board's USB device; install its udev rules (60-libhackrf0.rules, package "
         "libhackrf0) or join the plugdev group, then replug it"},
        {"open", -5, "HACKRF_ERROR_NOT_FOUND", "DEVICE_IO",
         "hackrf_open_by_serial failed: HACKRF_ERROR_NOT_FOUND (-5)"},
        {"initialize", -1000, "Resource busy", "DEVICE_IO", "hackrf_init failed: Resource busy (-1000)"},
        {"setRate", -9999, "HACKRF_ERROR_OTHER", "DEVICE_IO",
         "hackrf_set_sample_rate failed: HACKRF_ERROR_OTHER (-9999)"},
        {"setFrequency", -9999, "HACKRF_ERROR_OTHER", "DEVICE_IO",
         "hackrf_set_freq failed: HACKRF_ERROR_OTHER (-9999)"},
        {"setAmpEnable", -77, "", "DEVICE_IO", "hackrf_set_amp_enable failed: unknown error (-77)"},
    };
    for (const Case& c : cases) {
        library->setErrorName(c.code, c.name);
        library->script(c.operation, {c.code});
        auto board = make();
        EngineError error = thrownError([&] { board->open(); });
        EXPECT_EQ(error.code(), c.errorCode) << c.message;
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.target(), board->descriptor().id.string());
        EXPECT_EQ(library->openHandles(), 0) << c.message;
        // The settings call is refused as detached, which shows that the failed open did not leave
        // the device half open.
        EXPECT_EQ(thrownError([&] { board->tune(100'000'000); }).code(), "DEVICE_DETACHED");
    }

    // A success code without a handle still counts as a failed open, which is why the message
    // names HACKRF_SUCCESS.
    library->setOpenGivesHandle(false);
    EXPECT_EQ(thrownError([&] { make()->open(); }).message(),
              "hackrf_open_by_serial failed: HACKRF_SUCCESS (0)");
}

// Frequencies are checked against the range of the model before the library is called, and both
// ends belong to the range: 6 GHz is accepted, one hertz more is not. 500 kHz is refused on the
// One and accepted on the Pro, which starts at 100 kHz.
TEST_F(HackRFDeviceTest, TuneChecksTheModelsRange) {
    auto one = make("HackRF One");
    EXPECT_EQ(thrownError([&] { one->tune(100'000'000); }).message(), "device is disconnected");
    one->open();
    EngineError low = thrownError([&] { one->tune(500'000); });
    EXPECT_EQ(low.code(), "FREQ_OUT_OF_RANGE");
    EXPECT_EQ(low.message(), "500000 Hz is outside the device tuning range");
    EXPECT_EQ(thrownError([&] { one->tune(6'000'000'001); }).code(), "FREQ_OUT_OF_RANGE");
    library->clearCalls();
    one->tune(6'000'000'000);
    EXPECT_THAT(library->calls(), ElementsAre("setFrequency 6000000000"));

    auto pro = std::make_shared<HackRFDevice>(HackRFProbe{"p", "HackRF Pro", true, {}}, DeviceID(), library);
    pro->open();
    EXPECT_NO_THROW(pro->tune(500'000));
    library->script("setFrequency", {-9999});
    EXPECT_EQ(thrownError([&] { pro->tune(600'000); }).message(),
              "hackrf_set_freq failed: HACKRF_ERROR_OTHER (-9999)");
}

TEST_F(HackRFDeviceTest, GainsSnapToTheirSteps) {
    auto board = make();
    EXPECT_EQ(thrownError([&] { board->setGain("VGA", GainValue::db(30)); }).code(), "DEVICE_DETACHED");
    board->open();

    struct Case {
        std::string element;
        double dB;
        std::string call;
        double remembered;
    };
    // VGA moves in steps of 2 and LNA in steps of 8, to the nearest: 37.2 becomes 38 and 13
    // becomes 16. Values past an end are clamped, so 99 gives 40 and -4 gives 0. AMP is either 0
    // or 11 dB and switches between 5 and 6. The remembered value is the snapped one, not the
    // requested one.
    std::vector<Case> cases = {
        {"VGA", 37.2, "setVGAGain 38", 38}, {"LNA", 13, "setLNAGain 16", 16},
        {"LNA", 99, "setLNAGain 40", 40},   {"AMP", 5, "setAmpEnable 0", 0},
        {"AMP", 6, "setAmpEnable 1", 11},   {"VGA", -4, "setVGAGain 0", 0},
    };
    for (const Case& c : cases) {
        library->clearCalls();
        board->setGain(c.element, GainValue::db(c.dB));
        EXPECT_THAT(library->calls(), ElementsAre(c.call));
        EXPECT_THAT(board->gains(), Contains(GainState{c.element, GainValue::db(c.remembered)}));
    }

    struct Refusal {
        std::string element;
        GainValue value;
        std::string code;
        std::string message;
        bool targetIsElement;
    };
    // A bad value names the gain element as the error's target. An unknown element is not part of
    // the device, so there the target is the device's id.
    std::vector<Refusal> refusals = {
        {"LNA", GainValue::automatic(), "INVALID_ARGUMENT", "HackRF gain elements do not support auto", true},
        {"VGA", GainValue::db(std::nan("")), "INVALID_ARGUMENT", "gain db must be finite", true},
        {"VGA", GainValue::db(INFINITY), "INVALID_ARGUMENT", "gain db must be finite", true},
        {"IF", GainValue::db(10), "GAIN_ELEMENT_UNKNOWN", "no gain element named IF", false},
    };
    for (const Refusal& r : refusals) {
        EngineError error = thrownError([&] { board->setGain(r.element, r.value); });
        EXPECT_EQ(error.code(), r.code) << r.message;
        EXPECT_EQ(error.message(), r.message);
        EXPECT_EQ(error.target(), r.targetIsElement ? r.element : board->descriptor().id.string());
    }

    // The default settled gain: the remembered value of the element, none for another name.
    EXPECT_EQ(board->settledGainDB("VGA"), 0.0);
    // Left by the 99 dB request above, which was clamped to 40.
    EXPECT_EQ(board->settledGainDB("LNA"), 40.0);
    EXPECT_EQ(board->settledGainDB("IF"), std::nullopt);

    // The remembered gains come back at the next open.
    board->setGain("AMP", GainValue::db(11));
    board->close();
    library->clearCalls();
    board->open();
    EXPECT_THAT(library->calls(), Contains("setVGAGain 0"));
    EXPECT_THAT(library->calls(), Contains("setLNAGain 40"));
    EXPECT_THAT(library->calls(), Contains("setAmpEnable 1"));
}

// The nudge is 1 MHz up, or 1 MHz down where up leaves the range. 5,999.5 MHz would reach 6,000.5,
// so it goes to 5,998.5. Where neither fits, it goes to the bottom of the range, or to the top if
// the center is the bottom already. The result thus differs from the center in every case here.
TEST(HackRFRateNudge, StaysInsideTheRange) {
    struct Case {
        std::uint64_t center;
        FrequencyRange range;
        std::uint64_t nudge;
    };
    std::vector<Case> cases = {
        {100'000'000, {1'000'000, 6'000'000'000}, 101'000'000},
        {6'000'000'000, {1'000'000, 6'000'000'000}, 5'999'000'000},
        {5'999'000'000, {1'000'000, 6'000'000'000}, 6'000'000'000},
        {5'999'500'000, {1'000'000, 6'000'000'000}, 5'998'500'000},
        {1'000'000, {1'000'000, 1'500'000}, 1'500'000}, // at the bottom of a narrow range: the top
        {1'200'000, {1'000'000, 1'500'000}, 1'000'000}, // inside a narrow range: the bottom
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HackRFDevice::rateChangeNudgeHz(c.center, c.range), c.nudge) << c.center;
    }
}

// A rate change sets the rate, tunes away and tunes back. If a tuning step fails, the previous
// rate and frequency are put back and the error tells whether that worked.
TEST_F(HackRFDeviceTest, RateChangeNudgesAndRollsBack) {
    auto board = opened();
    // At the top of the range the nudge has to go down, hence 5,999 MHz in the calls below.
    board->tune(6'000'000'000);
    library->clearCalls();
    board->setSampleRate(8'000'000);
    EXPECT_THAT(library->calls(),
                ElementsAre("setRate 8000000", "setFrequency 5999000000", "setFrequency 6000000000"));

    struct Case {
        std::vector<int> frequencyCodes;
        std::vector<int> rateCodes; // the new rate, then the rollback's
        std::string message;
    };
    // Scripted codes are used up one per call, after which the operation succeeds again. In the
    // first case the nudge fails, in the second the tune back. In the third the nudge fails with
    // -9999, then the rollback gets -1000 for the rate, 0 for its nudge and -5 for the last tune:
    // it carries on past a failed step and reports all three.
    std::vector<Case> cases = {
        {{-9999},
         {},
         "hackrf_set_freq after sample-rate change failed: HACKRF_ERROR_OTHER (-9999); previous "
         "configuration restored"},
        {{0, -1000},
         {},
         "hackrf_set_freq after sample-rate change failed: Resource busy (-1000); previous "
         "configuration restored"},
        {{-9999, 0, -5},
         {0, -1000},
         "hackrf_set_freq after sample-rate change failed: HACKRF_ERROR_OTHER (-9999); rollback failed: "
         "hackrf_set_sample_rate Resource busy (-1000), frequency nudge HACKRF_SUCCESS (0), hackrf_set_freq "
         "HACKRF_ERROR_NOT_FOUND (-5)"},
    };
    for (const Case& c : cases) {
        library->script("setFrequency", c.frequencyCodes);
        library->script("setRate", c.rateCodes);
        library->clearCalls();
        EngineError error = thrownError([&] { board->setSampleRate(2'000'000); });
        EXPECT_EQ(error.code(), "DEVICE_IO");
        EXPECT_EQ(error.message(), c.message);
        EXPECT_THAT(library->calls(), Contains("setRate 8000000")); // the rollback to the remembered rate
    }

    // The remembered rate stayed 8 MHz: a reopen applies it.
    board->close();
    library->clearCalls();
    board->open();
    EXPECT_THAT(library->calls(), Contains("setRate 8000000"));

    // When setting the rate itself fails, nothing has changed yet, so there is no rollback and no
    // tuning, just the one call.
    library->script("setRate", {-9999});
    library->clearCalls();
    EXPECT_EQ(thrownError([&] { board->setSampleRate(2'000'000); }).message(),
              "hackrf_set_sample_rate failed: HACKRF_ERROR_OTHER (-9999)");
    EXPECT_THAT(library->calls(), ElementsAre("setRate 2000000"));
    EXPECT_EQ(thrownError([&] { board->setSampleRate(3'000'000); }).code(), "RATE_UNSUPPORTED");
}

// Two captures in a row check block sizes, sample indexes and time stamps, and that a running
// capture blocks both a second one and a rate change.
TEST_F(HackRFDeviceTest, StreamsCountSamplesAndRefuseTheSecondCapture) {
    auto board = make();
    auto ignore = [](const SampleBuffer&, const SampleTime&) {};
    EXPECT_EQ(thrownError([&] { board->startStreaming(CaptureID(), ignore); }).code(), "DEVICE_DETACHED");
    board->open();
    // Sizes in bytes, at two bytes per cs8 sample: 4096 gives 2048 samples and 4000 gives 2000.
    // The blocks therefore start at 0, 2048 and 4048, and the second run starts again at 0.
    library->setTransfers({4096, 1, 0, 4000, 4096});
    for (int run = 0; run < 2; ++run) {
        std::mutex mutex;
        std::vector<std::pair<std::uint64_t, std::ptrdiff_t>> blocks;
        CaptureID capture;
        bool rightStamp = true;
        board->startStreaming(capture, [&](const SampleBuffer& block, const SampleTime& time) {
            std::lock_guard lock(mutex);
            blocks.emplace_back(time.sampleIndex, block.count);
            rightStamp = rightStamp && time.captureID == capture && block.format == SampleFormat::cs8;
        });
        // The refused start must leave the running capture alone. If it replaced the callback or
        // the capture id, the blocks or rightStamp below would be wrong.
        EngineError busy = thrownError([&] { board->startStreaming(CaptureID(), ignore); });
        EXPECT_EQ(busy.code(), "DEVICE_BUSY");
        EXPECT_EQ(thrownError([&] { board->setSampleRate(2'000'000); }).message(),
                  "device already has a capture");
        // Counts transfers, not blocks: five are handed over, but only three of them carry
        // samples.
        ASSERT_TRUE(library->waitForTransfers(5, std::chrono::seconds(10)));
        // Must come before the end of the loop body, since the callback refers to the locals of
        // this run.
        board->stopStreaming();
        std::lock_guard lock(mutex);
        // Transfers of 0 and 1 byte carry no sample.
        EXPECT_THAT(blocks, ElementsAre(std::pair<std::uint64_t, std::ptrdiff_t>{0, 2048},
                                        std::pair<std::uint64_t, std::ptrdiff_t>{2048, 2000},
                                        std::pair<std::uint64_t, std::ptrdiff_t>{4048, 2048}));
        EXPECT_TRUE(rightStamp);
    }
    // A stop without a running capture is harmless, and the rate can be changed again.
    board->stopStreaming();
    board->setSampleRate(2'000'000);
}

// A failed start is thrown to the caller. Failures of stop and close are only logged, and the
// device still moves on to its stopped or closed state.
TEST_F(HackRFDeviceTest, LibraryFailuresAtStartStopAndClose) {
    // Created before the device calls, so that the messages they log can be counted.
    ScopedLogCapture log(spdlog::level::info);
    auto board = opened();
    std::string id = board->descriptor().id.string();
    auto ignore = [](const SampleBuffer&, const SampleTime&) {};

    library->script("startReceiving", {-1000});
    EXPECT_EQ(thrownError([&] { board->startStreaming(CaptureID(), ignore); }).message(),
              "hackrf_start_rx failed: Resource busy (-1000)");
    EXPECT_NO_THROW(board->setSampleRate(2'000'000)); // not streaming

    // Starting again works after the failed attempt, so that attempt left no trace of a capture.
    board->startStreaming(CaptureID(), ignore);
    library->script("stopReceiving", {-9999});
    board->stopStreaming();
    EXPECT_EQ(log.count("hackrf_stop_rx on " + id + " failed: HACKRF_ERROR_OTHER (-9999)"), 1u);

    library->script("close", {-5});
    board->close();
    EXPECT_EQ(log.count("hackrf_close on " + id + " failed: HACKRF_ERROR_NOT_FOUND (-5)"), 1u);
    // A second close is allowed, even though the library reported an error for the first one.
    board->close();
    EXPECT_EQ(thrownError([&] { board->tune(100'000'000); }).code(), "DEVICE_DETACHED");
}

// A new probe replaces the model and what follows from it, while the state set on the device
// survives.
TEST_F(HackRFDeviceTest, ProbeUpdateKeepsStateAndRestoresFeatures) {
    auto board =
        std::make_shared<HackRFDevice>(HackRFProbe{"s", "HackRF Pro", true, {}}, DeviceID(), library);
    // Handed to the fixture so that TearDown drops the last reference and checks that the board
    // was closed.
    device = board;
    board->setState(DeviceState::inUse);
    board->open();
    // Within the Pro's range but below the One's, so the remembered frequency becomes invalid when
    // the model changes.
    board->tune(200'000);
    board->updateProbe(HackRFProbe{"s", "HackRF One", true, {}});
    DeviceDescriptor d = board->descriptor();
    EXPECT_EQ(d.state, DeviceState::inUse);
    EXPECT_EQ(d.model, "HackRF One");
    EXPECT_EQ(d.features.size(), 4u);
    EXPECT_EQ(board->probe().model, "HackRF One");
    // 200 kHz lies outside the One's range: the next open tunes to its lowest frequency.
    board->close();
    library->clearCalls();
    board->open();
    EXPECT_THAT(library->calls(), Contains("setFrequency 1000000"));
}

} // namespace
} // namespace corvane::engine

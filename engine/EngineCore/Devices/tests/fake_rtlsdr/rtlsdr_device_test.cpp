// Runs against the fake librtlsdr (CORVANE_RTLSDR_LIBRARY).
#include "EngineCore/Devices/RTLSDRDevice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

#include "../ThrownError.hpp"
#include "EngineCore/Logging.hpp"
#include "FakeRTLSDR.hpp"

namespace corvane::engine {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeDongle;
using testing::fakeRTLSDR;
using ::testing::Not;
using testing::thrownError;

// Checks RTLSDRDevice against a scripted librtlsdr: probing, opening, tuning, gain, features,
// streaming and the ways each can fail. A test describes its dongles to the fake, builds a device
// from an enumeration, drives it and then compares the library calls the fake recorded, the errors
// thrown and the descriptor. The fake is shared by the tests, so each one starts from a reset and
// must end with no open handle. Scripted results and recorded calls stay in force until they are
// cleared or the fake is reset, which makes the order of setup steps matter.
FakeDongle dongle(int tunerType, std::string serial = "00000001") {
    FakeDongle d;
    d.tunerType = tunerType;
    d.serial = std::move(serial);
    if (tunerType == RTLSDR_TUNER_E4000) {
        // Tenths of a dB, so -10 is -1.0 dB. These steps must equal knownGainTableDB("E4000"),
        // because tests compare the probed gains with that table.
        d.gainsTenthsDB = {-10, 15, 40, 65, 90, 115, 140, 165, 190, 215, 240, 290, 340, 420};
    }
    return d;
}

// Holds the device under test so that it outlives the test body and is released before the handle
// count is taken.
class RTLSDRDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { fakeRTLSDR().reset({dongle(RTLSDR_TUNER_R820T)}); }
    void TearDown() override {
        device.reset();
        EXPECT_EQ(fakeRTLSDR().openHandles(), 0) << "a librtlsdr handle was left open";
    }

    // A device for the dongle at index, fully probed as the registry would.
    std::shared_ptr<RTLSDRDevice> make(std::uint32_t index = 0) {
        auto probes = RTLSDRDevice::enumerate({});
        // Enumerating opens dongles to read their tuners; clearing the record leaves just the
        // calls made by the device itself.
        fakeRTLSDR().clearCalls();
        // Replaces the fixture's previous device, which lives on only if the test still holds its
        // own pointer.
        device = std::make_shared<RTLSDRDevice>(probes.at(index), DeviceID());
        return device;
    }

    std::vector<std::string> callsNamed(const std::string& function) {
        std::vector<std::string> found;
        for (const std::string& call : fakeRTLSDR().calls()) {
            // The space after the name keeps similar names apart: rtlsdr_set_tuner_gain must not
            // match "rtlsdr_set_tuner_gain_mode 1".
            if (call.rfind(function + " ", 0) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }

    std::shared_ptr<RTLSDRDevice> device;
};

TEST_F(RTLSDRDeviceTest, EnumerationNamesTunersFromTheirCodes) {
    // Code 7 stands for a tuner without a known name. Its probe must still succeed, with the name
    // "unknown" and one wide default range.
    fakeRTLSDR().reset({dongle(RTLSDR_TUNER_E4000, "A"), dongle(7, "B")});
    auto probes = RTLSDRDevice::enumerate({});
    ASSERT_EQ(probes.size(), 2u);

    EXPECT_EQ(probes[0].index, 0u);
    EXPECT_EQ(probes[0].tuner, "E4000");
    EXPECT_EQ(probes[0].tuningRanges,
              (std::vector<FrequencyRange>{{52'000'000, 1'100'000'000}, {1'250'000'000, 2'200'000'000}}));
    EXPECT_EQ(probes[0].gainsDB, RTLSDRDevice::knownGainTableDB("E4000"));
    EXPECT_EQ(probes[0].serial, "A");
    EXPECT_EQ(probes[0].manufacturer, "Realtek");
    EXPECT_EQ(probes[0].product, "RTL2838UHIDIR");
    EXPECT_FALSE(probes[0].openError);

    EXPECT_EQ(probes[1].index, 1u);
    EXPECT_EQ(probes[1].tuner, "unknown");
    EXPECT_EQ(probes[1].tuningRanges, (std::vector<FrequencyRange>{{24'000'000, 1'766'000'000}}));
    EXPECT_FALSE(probes[1].openError);
}

TEST_F(RTLSDRDeviceTest, EnumerationOpensOnlyWhatItMay) {
    fakeRTLSDR().reset({dongle(RTLSDR_TUNER_R820T, "A"), dongle(RTLSDR_TUNER_R820T, "B")});
    struct Case {
        const char* what;
        std::set<std::uint32_t> claimed;
        RTLSDRDevice::ProbeGate gate;
    };
    // In both cases the dongle at index 1 must stay unopened, once because its index is claimed
    // and once because the gate turns down serial B.
    std::vector<Case> cases = {
        {"claimed", {1}, {}},
        {"refused by the gate", {}, [](const RTLSDRProbe& probe) { return probe.serial != "B"; }},
    };
    for (const Case& c : cases) {
        // Starts the open counters again for each case, so the counts below belong to this
        // enumeration alone.
        fakeRTLSDR().reset({dongle(RTLSDR_TUNER_R820T, "A"), dongle(RTLSDR_TUNER_R820T, "B")});
        auto probes = RTLSDRDevice::enumerate(c.claimed, c.gate);
        ASSERT_EQ(probes.size(), 2u) << c.what;
        EXPECT_EQ(probes[0].tuner, "R820T") << c.what;
        EXPECT_EQ(probes[1].serial, "B") << c.what;
        EXPECT_EQ(probes[1].tuner, "unknown") << c.what;
        EXPECT_TRUE(probes[1].gainsDB.empty()) << c.what;
        // Being left unopened is not a failure, so the unknown tuner comes without an error code.
        EXPECT_FALSE(probes[1].openError) << c.what;
        EXPECT_EQ(fakeRTLSDR().openCalls(1), 0) << c.what;
        EXPECT_EQ(fakeRTLSDR().openCalls(0), 1) << c.what;
    }
}

TEST_F(RTLSDRDeviceTest, EnumerationReportsOpenFailuresAndUnreadableStrings) {
    FakeDongle held = dongle(RTLSDR_TUNER_R820T, "held");
    // Results are used one per open, and later opens succeed. A single -6 is enough here because
    // enumeration does not retry, unlike open().
    held.openResults = {-6};
    FakeDongle noHandle = dongle(RTLSDR_TUNER_R820T, "nohandle");
    // The library reports success but hands over no handle. The probe must turn this into an
    // error, -1, rather than carry the 0 along.
    noHandle.openResults = {FakeDongle::openWithoutHandle};
    FakeDongle mute = dongle(RTLSDR_TUNER_R820T, "mute");
    mute.usbStringsResult = -1;
    // Invalid UTF-8: 0xff can never occur, and 0xc3 needs a continuation byte but is followed by
    // "(". Each bad byte becomes U+FFFD, the bytes ef bf bd, while "S" and "(1" survive.
    FakeDongle garbled = dongle(RTLSDR_TUNER_R820T, "S\xff\xc3(1");
    fakeRTLSDR().reset({held, noHandle, mute, garbled});

    auto probes = RTLSDRDevice::enumerate({});
    ASSERT_EQ(probes.size(), 4u);
    EXPECT_EQ(probes[0].openError, -6);
    EXPECT_EQ(probes[0].tuner, "unknown");
    EXPECT_EQ(probes[1].openError, -1);
    EXPECT_EQ(probes[2].serial, "");
    EXPECT_EQ(probes[2].manufacturer, "");
    // Unreadable USB strings leave the texts empty but do not stop the tuner from being read.
    EXPECT_EQ(probes[2].tuner, "R820T");
    EXPECT_EQ(probes[3].serial, "S\xef\xbf\xbd\xef\xbf\xbd(1");
}

TEST_F(RTLSDRDeviceTest, DescriptorComesFromTheProbe) {
    auto radio = make();
    DeviceDescriptor d = radio->descriptor();
    EXPECT_EQ(d.driver, "rtlsdr");
    EXPECT_EQ(d.model, "RTL2838UHIDIR");
    // Built as manufacturer/product/serial from the probe.
    EXPECT_EQ(d.usbLocation, "Realtek/RTL2838UHIDIR/00000001");
    EXPECT_EQ(d.nativeFormat, SampleFormat::cu8);
    ASSERT_EQ(d.gainElements.size(), 1u);
    EXPECT_EQ(d.gainElements[0].name, "TUNER");
    EXPECT_EQ(d.gainElements[0].minDB, 0.0);
    EXPECT_EQ(d.gainElements[0].maxDB, 49.6);
    EXPECT_TRUE(d.gainElements[0].supportsAuto);
    EXPECT_EQ(d.features.at("tuner"), FeatureValue{std::string("R820T")});
    EXPECT_EQ(d.features.at("ppm_correction"), FeatureValue{std::int64_t{0}});
    EXPECT_EQ(radio->inFlightSamples(), 524'288u);
    EXPECT_THAT(radio->gains(), ElementsAre(GainState{"TUNER", GainValue::automatic()}));
}

TEST_F(RTLSDRDeviceTest, OpenRetriesOnceAndNamesTheFailure) {
    struct Case {
        // An empty code marks the case where the retry succeeds; otherwise both attempts fail and
        // code and message describe the error.
        std::vector<int> openResults;
        std::string code;
        std::string message;
    };
    std::vector<Case> cases = {
        {{-6}, "", ""},
        {{-6, -6},
         "DEVICE_BUSY",
         "another program has the device (rtl_tcp, SDR++, GQRX, hackrf tools?); quit it and retry"},
        {{-3, -3},
         "FAILED_PRECONDITION",
         "no permission to open the dongle's USB device; install its udev rules (60-librtlsdr0.rules, "
         "package "
         "librtlsdr0) or join the plugdev group, then replug it"},
        {{-1, -1}, "DEVICE_IO", "rtlsdr_open failed: -1"},
        {{FakeDongle::openWithoutHandle, FakeDongle::openWithoutHandle},
         "DEVICE_IO",
         "rtlsdr_open failed: 0"},
    };
    for (const Case& c : cases) {
        // The device is built before the scripted dongle is installed, since the enumeration in
        // make() would otherwise use up the first open result.
        auto radio = make();
        FakeDongle scripted = dongle(RTLSDR_TUNER_R820T);
        scripted.openResults = c.openResults;
        fakeRTLSDR().reset({scripted});
        if (c.code.empty()) {
            EXPECT_NO_THROW(radio->open());
            // The reset above cleared the counter, so 2 means the failed first attempt plus one
            // retry.
            EXPECT_EQ(fakeRTLSDR().openCalls(0), 2);
            radio->close();
            continue;
        }
        EngineError error = thrownError([&] { radio->open(); });
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.target(), radio->descriptor().id.string());
        EXPECT_EQ(fakeRTLSDR().openCalls(0), 2);
        // A failed open must leave nothing behind, also when the library claimed success without
        // giving a handle.
        EXPECT_EQ(fakeRTLSDR().openHandles(), 0);
    }
}

TEST_F(RTLSDRDeviceTest, OpenAppliesRememberedSettingsOrStaysClosed) {
    auto radio = make();
    radio->open();
    // A new device starts with 2.4 Msps, the lowest frequency of its range and automatic gain. The
    // exact list also shows that features still at their initial values are not sent.
    EXPECT_THAT(fakeRTLSDR().calls(),
                ElementsAre("rtlsdr_open 0", "rtlsdr_set_sample_rate 2400000",
                            "rtlsdr_set_center_freq 24000000", "rtlsdr_set_tuner_gain_mode 0"));
    // A second open changes nothing.
    int opens = fakeRTLSDR().openCalls(0);
    radio->open();
    EXPECT_EQ(fakeRTLSDR().openCalls(0), opens);
    radio->close();
    radio->close();

    // Fails in the middle of opening, when the handle already exists. The device must close it
    // again and count as closed, which the tune below confirms.
    fakeRTLSDR().setResult("rtlsdr_set_center_freq", -5);
    EngineError error = thrownError([&] { radio->open(); });
    EXPECT_EQ(error.code(), "DEVICE_IO");
    EXPECT_EQ(error.message(), "rtlsdr_set_center_freq failed: -5");
    EXPECT_EQ(fakeRTLSDR().openHandles(), 0);
    EXPECT_EQ(thrownError([&] { radio->tune(100'000'000); }).code(), "DEVICE_DETACHED");
}

TEST_F(RTLSDRDeviceTest, TuneChecksRangesFirst) {
    fakeRTLSDR().reset({dongle(RTLSDR_TUNER_E4000)});
    auto radio = make();
    EngineError closed = thrownError([&] { radio->tune(100'000'000); });
    EXPECT_EQ(closed.code(), "DEVICE_DETACHED");
    EXPECT_EQ(closed.message(), "device is disconnected");

    radio->open();
    fakeRTLSDR().clearCalls();
    // Lies in the E4000's gap between 1,100 and 1,250 MHz, so comparing with just the lowest and
    // highest frequency would wrongly accept it.
    EngineError gap = thrownError([&] { radio->tune(1'200'000'000); });
    EXPECT_EQ(gap.code(), "FREQ_OUT_OF_RANGE");
    EXPECT_EQ(gap.message(), "1200000000 Hz is outside the device tuning range");
    EXPECT_EQ(thrownError([&] { radio->tune(51'999'999); }).code(), "FREQ_OUT_OF_RANGE");
    // No library call was recorded, so the range check comes before the hardware is touched.
    EXPECT_TRUE(fakeRTLSDR().calls().empty());

    // Both ends of each range are included: 52,000,000 Hz is accepted, while 51,999,999 Hz was
    // refused above.
    for (std::uint64_t hz : {52'000'000ull, 1'100'000'000ull, 1'250'000'000ull, 2'200'000'000ull}) {
        EXPECT_NO_THROW(radio->tune(hz)) << hz;
    }
    // Setting the frequency succeeds here, but the device reads it back, and a reading of 0 counts
    // as a failed tune.
    fakeRTLSDR().setResult("rtlsdr_get_center_freq", 0);
    EXPECT_EQ(thrownError([&] { radio->tune(100'000'000); }).message(), "rtlsdr_get_center_freq returned 0");
    fakeRTLSDR().clearResult("rtlsdr_get_center_freq");

    // The remembered frequency is applied again at the next open.
    radio->tune(433'920'000);
    radio->close();
    // Drops the earlier tunings, so the one call found below must come from the reopen.
    fakeRTLSDR().clearCalls();
    radio->open();
    EXPECT_THAT(callsNamed("rtlsdr_set_center_freq"), ElementsAre("rtlsdr_set_center_freq 433920000"));
}

TEST_F(RTLSDRDeviceTest, SampleRateMustBeListedAndIdle) {
    auto radio = make();
    EXPECT_EQ(thrownError([&] { radio->setSampleRate(2'400'000); }).code(), "DEVICE_DETACHED");
    radio->open();
    // The rate must match a listed one exactly; it is refused rather than rounded to a neighbour.
    EngineError odd = thrownError([&] { radio->setSampleRate(2'000'000); });
    EXPECT_EQ(odd.code(), "RATE_UNSUPPORTED");
    EXPECT_EQ(odd.message(), "2000000 sps is not a supported sample rate");

    radio->setSampleRate(1'024'000);
    EXPECT_THAT(callsNamed("rtlsdr_set_sample_rate"), Contains("rtlsdr_set_sample_rate 1024000"));

    radio->startStreaming(CaptureID(), [](const SampleBuffer&, const SampleTime&) {});
    // Asks for the rate already in use, which shows that a running stream blocks the call whatever
    // the value.
    EngineError busy = thrownError([&] { radio->setSampleRate(1'024'000); });
    EXPECT_EQ(busy.code(), "DEVICE_BUSY");
    EXPECT_EQ(busy.message(), "device already has a capture");
    radio->stopStreaming();
    radio->close();
}

TEST_F(RTLSDRDeviceTest, TunerGainSnapsToTheLibrarySteps) {
    auto radio = make();
    EXPECT_EQ(thrownError([&] { radio->setGain("TUNER", GainValue::db(30)); }).code(), "DEVICE_DETACHED");
    radio->open();
    fakeRTLSDR().clearCalls();

    // 30 dB is not a step of this tuner. It snaps to 29.7 dB, sent as 297 tenths, after the switch
    // to manual gain mode; gains() then reports the snapped value, not the requested one.
    radio->setGain("TUNER", GainValue::db(30));
    EXPECT_THAT(fakeRTLSDR().calls(),
                ElementsAre("rtlsdr_set_tuner_gain_mode 1", "rtlsdr_set_tuner_gain 297"));
    EXPECT_THAT(radio->gains(), ElementsAre(GainState{"TUNER", GainValue::db(29.7)}));

    radio->setGain("TUNER", GainValue::automatic());
    EXPECT_THAT(callsNamed("rtlsdr_set_tuner_gain_mode"), Contains("rtlsdr_set_tuner_gain_mode 0"));
    EXPECT_THAT(radio->gains(), ElementsAre(GainState{"TUNER", GainValue::automatic()}));

    // Element names are case-sensitive, and this error targets the device.
    EngineError unknown = thrownError([&] { radio->setGain("tuner", GainValue::db(10)); });
    EXPECT_EQ(unknown.code(), "GAIN_ELEMENT_UNKNOWN");
    EXPECT_EQ(unknown.message(), "no gain element named tuner");
    EXPECT_EQ(unknown.target(), radio->descriptor().id.string());

    // NaN has no nearest step, so it must be refused before snapping. The target is the gain
    // element here, not the device.
    EngineError notANumber = thrownError([&] { radio->setGain("TUNER", GainValue::db(std::nan(""))); });
    EXPECT_EQ(notANumber.code(), "INVALID_ARGUMENT");
    EXPECT_EQ(notANumber.target(), "TUNER");
    radio->close();
}

TEST_F(RTLSDRDeviceTest, FeaturesCheckNameTypeAndRange) {
    auto radio = make();
    EXPECT_EQ(thrownError([&] { radio->setFeature("bias_tee", true); }).code(), "DEVICE_DETACHED");
    radio->open();

    struct Refusal {
        std::string name;
        FeatureValue value;
        std::string message;
    };
    // Types are not converted: an integer 1 is no bool for bias_tee, and a double 1.0 none for
    // rtl_agc. Known names with a bad value or no write access get messages of their own.
    std::vector<Refusal> refusals = {
        {"direct_sampling", std::int64_t{3}, "direct_sampling must be 0, 1 or 2"},
        {"direct_sampling", std::int64_t{-1}, "direct_sampling must be 0, 1 or 2"},
        {"bias_tee", std::int64_t{1}, "unknown or mistyped feature"},
        {"rtl_agc", 1.0, "unknown or mistyped feature"},
        {"gain_boost", true, "unknown or mistyped feature"},
        {"tuner", std::string("E4000"), "feature tuner is read-only"},
    };
    for (const Refusal& r : refusals) {
        EngineError error = thrownError([&] { radio->setFeature(r.name, r.value); });
        EXPECT_EQ(error.code(), "INVALID_ARGUMENT") << r.name;
        EXPECT_EQ(error.message(), r.message) << r.name;
        EXPECT_EQ(error.target(), r.name);
    }

    struct Setting {
        std::string name;
        FeatureValue value;
        std::string call;
    };
    // The library takes a 32-bit correction, so 3,000,000,000 is clamped to 2,147,483,647 and its
    // negative to -2,147,483,648.
    std::vector<Setting> settings = {
        {"bias_tee", true, "rtlsdr_set_bias_tee 1"},
        {"rtl_agc", true, "rtlsdr_set_agc_mode 1"},
        {"direct_sampling", std::int64_t{2}, "rtlsdr_set_direct_sampling 2"},
        {"ppm_correction", std::int64_t{3'000'000'000}, "rtlsdr_set_freq_correction 2147483647"},
        {"ppm_correction", std::int64_t{-3'000'000'000}, "rtlsdr_set_freq_correction -2147483648"},
    };
    for (const Setting& s : settings) {
        fakeRTLSDR().clearCalls();
        radio->setFeature(s.name, s.value);
        EXPECT_THAT(fakeRTLSDR().calls(), ElementsAre(s.call));
        // The descriptor keeps the value as requested, even where the library received a clamped
        // one.
        EXPECT_EQ(radio->descriptor().features.at(s.name), s.value);
    }

    // -2 means the correction already had that value.
    fakeRTLSDR().setResult("rtlsdr_set_freq_correction", -2);
    EXPECT_NO_THROW(radio->setFeature("ppm_correction", std::int64_t{7}));
    fakeRTLSDR().setResult("rtlsdr_set_bias_tee", -1);
    EXPECT_EQ(thrownError([&] { radio->setFeature("bias_tee", false); }).message(),
              "rtlsdr_set_bias_tee failed: -1");
    // The refused change to false must not be remembered; the descriptor still shows the last
    // value that was applied.
    EXPECT_EQ(radio->descriptor().features.at("bias_tee"), FeatureValue{true});
    radio->close();
}

TEST_F(RTLSDRDeviceTest, SettledGainReadsTheTuner) {
    fakeRTLSDR().reset({dongle(RTLSDR_TUNER_R820T), dongle(RTLSDR_TUNER_E4000, "E")});
    auto r820t = make(0);
    // Built by hand because the fixture holds only one device. Both enumerations run before either
    // dongle is opened for use.
    auto e4000 = std::make_shared<RTLSDRDevice>(RTLSDRDevice::enumerate({}).at(1), DeviceID());
    EXPECT_EQ(r820t->settledGainDB("TUNER"), std::nullopt);
    r820t->open();
    e4000->open();
    // 0 dB is a real step of the R820T, whose range starts there. The E4000's steps go from -1.0
    // to 1.5 dB, so it yields no value instead of a false 0.
    EXPECT_EQ(r820t->settledGainDB("TUNER"), 0.0);
    EXPECT_EQ(e4000->settledGainDB("TUNER"), std::nullopt);
    EXPECT_EQ(r820t->settledGainDB("LNA"), std::nullopt);
    fakeRTLSDR().setTunerGain(297);
    EXPECT_EQ(r820t->settledGainDB("TUNER"), 29.7);
    e4000.reset();
}

TEST_F(RTLSDRDeviceTest, BlocksCountSamplesFromZeroAtEachStart) {
    auto radio = make();
    radio->open();
    fakeRTLSDR().setBlocksPerStream(3);
    // The second run shows that the sample index starts at zero again and does not continue from
    // 49,152, where three blocks of 16,384 end.
    for (int run = 0; run < 2; ++run) {
        std::mutex mutex;
        std::vector<std::uint64_t> indices;
        std::vector<std::ptrdiff_t> counts;
        CaptureID capture;
        bool rightStamp = true;
        radio->startStreaming(capture, [&](const SampleBuffer& block, const SampleTime& time) {
            std::lock_guard lock(mutex);
            indices.push_back(time.sampleIndex);
            counts.push_back(block.count);
            rightStamp = rightStamp && time.captureID == capture && block.format == SampleFormat::cu8;
        });
        ASSERT_TRUE(fakeRTLSDR().waitForReadLoop(10s));
        // Must come before the checks and the end of the loop body: the callback writes to this
        // run's local variables by reference.
        radio->stopStreaming();
        std::lock_guard lock(mutex);
        EXPECT_THAT(indices, ElementsAre(0u, 16'384u, 32'768u));
        EXPECT_THAT(counts, ElementsAre(16'384, 16'384, 16'384));
        EXPECT_TRUE(rightStamp);
    }
    // One total of 32 blocks: each holds 16,384 samples of two bytes, or 32,768 bytes, and 32
    // times that is 1,048,576.
    EXPECT_THAT(callsNamed("rtlsdr_read_async"), Contains("rtlsdr_read_async 1048576"));
    radio->close();
}

TEST_F(RTLSDRDeviceTest, StartRefusesASecondStreamAndAClosedDongle) {
    auto radio = make();
    auto ignore = [](const SampleBuffer&, const SampleTime&) {};
    EXPECT_EQ(thrownError([&] { radio->startStreaming(CaptureID(), ignore); }).code(), "DEVICE_DETACHED");
    radio->open();
    // A start that fails at this step must not leave the device marked as streaming; the start
    // further down works without a stop in between.
    fakeRTLSDR().setResult("rtlsdr_reset_buffer", -1);
    EXPECT_EQ(thrownError([&] { radio->startStreaming(CaptureID(), ignore); }).message(),
              "rtlsdr_reset_buffer failed: -1");
    fakeRTLSDR().clearResult("rtlsdr_reset_buffer");
    radio->startStreaming(CaptureID(), ignore);
    EngineError busy = thrownError([&] { radio->startStreaming(CaptureID(), ignore); });
    EXPECT_EQ(busy.code(), "DEVICE_BUSY");
    EXPECT_EQ(busy.message(), "device already has a capture");
    // close stops the stream first.
    radio->close();
    EXPECT_EQ(fakeRTLSDR().readLoopsRunning(), 0);
}

TEST_F(RTLSDRDeviceTest, AnUnaskedEndReportsDisconnectedOnce) {
    // Must exist before the stream ends, as it collects the messages that are counted below.
    ScopedLogCapture log(spdlog::level::info);
    auto radio = make();
    std::mutex mutex;
    std::condition_variable told;
    std::vector<DeviceState> reported;
    radio->setOnStateChange([&](DeviceState state) {
        std::lock_guard lock(mutex);
        reported.push_back(state);
        told.notify_all();
    });
    radio->open();
    auto ignore = [](const SampleBuffer&, const SampleTime&) {};
    radio->startStreaming(CaptureID(), ignore);
    ASSERT_TRUE(fakeRTLSDR().waitForReadLoop(10s));
    std::string id = radio->descriptor().id.string();

    fakeRTLSDR().endStream(-5);
    {
        std::unique_lock lock(mutex);
        // The report comes from the streaming thread, so the test waits for it; the predicate also
        // covers a report made before the wait began.
        ASSERT_TRUE(told.wait_for(lock, 10s, [&] { return !reported.empty(); }));
    }
    // The error stays readable after the stream has ended, and a new start clears it.
    std::optional<EngineError> lost = radio->streamError();
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->code(), "DEVICE_IO");
    EXPECT_EQ(lost->message(), "rtlsdr_read_async returned unexpectedly (rc -5): device lost");
    EXPECT_EQ(lost->target(), id);
    EXPECT_EQ(
        log.count("rtlsdr_read_async on " + id + " returned -5 without a requested cancel; stream stopped"),
        1u);
    {
        std::lock_guard lock(mutex);
        EXPECT_THAT(reported, ElementsAre(DeviceState::disconnected));
    }
    EXPECT_EQ(radio->descriptor().state, DeviceState::disconnected);

    // Half state: no stream, but the thread is still recorded until a stop.
    EXPECT_EQ(thrownError([&] { radio->startStreaming(CaptureID(), ignore); }).code(), "DEVICE_BUSY");
    // Releases the finished thread. Without this stop, the next start would be refused as above.
    radio->stopStreaming();
    radio->setState(DeviceState::available);
    radio->startStreaming(CaptureID(), ignore);
    EXPECT_FALSE(radio->streamError());
    radio->stopStreaming();
    radio->close();
    std::lock_guard lock(mutex);
    // Neither the requested stop, the close nor setState may add a report to the one for the lost
    // stream.
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(RTLSDRDeviceTest, RepeatedStreamsLeakNoHandle) {
    ScopedLogCapture log(spdlog::level::info);
    auto radio = make();
    radio->open();
    fakeRTLSDR().setBlocksPerStream(2);
    auto ignore = [](const SampleBuffer&, const SampleTime&) {};
    for (int run = 0; run < 5; ++run) {
        radio->startStreaming(CaptureID(), ignore);
        if (run == 2) {
            ASSERT_TRUE(fakeRTLSDR().waitForReadLoop(10s));
            fakeRTLSDR().endStream(-1); // a stream that dies by itself in between
            // Waits until the device has noticed the end by itself; otherwise the stop below could
            // overtake it and make this an ordinary cancel.
            ASSERT_TRUE(log.waitFor("without a requested cancel", 10s));
        }
        radio->stopStreaming();
        EXPECT_EQ(fakeRTLSDR().readLoopsRunning(), 0);
    }
    radio->close();
    radio->open();
    radio->close();
    EXPECT_EQ(fakeRTLSDR().openHandles(), 0);
    // One close for each of the two opens; the five streams in between shared the first handle.
    EXPECT_EQ(callsNamed("rtlsdr_close").size(), 2u);
}

TEST_F(RTLSDRDeviceTest, ReopeningReappliesGainAndFeatures) {
    auto radio = make();
    radio->open();
    radio->setGain("TUNER", GainValue::db(30));
    radio->setFeature("bias_tee", true);
    radio->setFeature("ppm_correction", std::int64_t{5});
    radio->setFeature("rtl_agc", true);
    radio->setFeature("rtl_agc", false); // back to its initial value
    radio->close();
    fakeRTLSDR().clearCalls();

    radio->open();
    std::vector<std::string> calls = fakeRTLSDR().calls();
    EXPECT_THAT(calls, Contains("rtlsdr_set_tuner_gain_mode 1"));
    EXPECT_THAT(calls, Contains("rtlsdr_set_tuner_gain 297"));
    EXPECT_THAT(calls, Contains("rtlsdr_set_bias_tee 1"));
    EXPECT_THAT(calls, Contains("rtlsdr_set_freq_correction 5"));
    // The remembered manual gain replaces the automatic default. Passing through automatic mode
    // first would be a needless call.
    EXPECT_THAT(calls, Not(Contains("rtlsdr_set_tuner_gain_mode 0")));
    // rtl_agc was changed but ended at its initial value, and direct_sampling was never touched,
    // so neither is sent again.
    EXPECT_TRUE(callsNamed("rtlsdr_set_agc_mode").empty());
    EXPECT_TRUE(callsNamed("rtlsdr_set_direct_sampling").empty());
    EXPECT_THAT(radio->gains(), ElementsAre(GainState{"TUNER", GainValue::db(29.7)}));

    // A setting the dongle refuses at the reopen leaves it closed.
    radio->close();
    fakeRTLSDR().setResult("rtlsdr_set_bias_tee", -1);
    EXPECT_EQ(thrownError([&] { radio->open(); }).message(), "rtlsdr_set_bias_tee failed: -1");
    EXPECT_EQ(fakeRTLSDR().openHandles(), 0);
}

TEST_F(RTLSDRDeviceTest, ProbeUpdateKeepsStateAndMovesAStrayFrequency) {
    // A probe with no tuner details, such as results when a dongle was listed but could not be
    // opened. Its range starts at 24 MHz, which becomes the device's first remembered frequency.
    RTLSDRProbe bare;
    bare.index = 0;
    bare.serial = "00000001";
    bare.tuningRanges = {{24'000'000, 1'766'000'000}};
    device = std::make_shared<RTLSDRDevice>(bare, DeviceID());
    device->setState(DeviceState::inUse);
    // Differs from the index in the full probe, so the later check for 0 proves that updateProbe
    // takes over the index too.
    device->setIndex(3);
    EXPECT_EQ(device->index(), 3u);

    fakeRTLSDR().reset({dongle(RTLSDR_TUNER_E4000)});
    RTLSDRProbe full = RTLSDRDevice::enumerate({}).at(0);
    device->updateProbe(full);
    EXPECT_EQ(device->probe(), full);
    EXPECT_EQ(device->index(), 0u);
    DeviceDescriptor d = device->descriptor();
    // The state belongs to the device and not to the probe, so new tuner details must not set a
    // device in use back to available.
    EXPECT_EQ(d.state, DeviceState::inUse);
    EXPECT_EQ(d.features.at("tuner"), FeatureValue{std::string("E4000")});
    EXPECT_EQ(d.tuningRanges.size(), 2u);
    EXPECT_EQ(d.gainElements.at(0).validDB, RTLSDRDevice::knownGainTableDB("E4000"));

    // 24 MHz lies outside the E4000's ranges: the next open tunes to its lowest frequency.
    device->open();
    EXPECT_THAT(callsNamed("rtlsdr_set_center_freq"), ElementsAre("rtlsdr_set_center_freq 52000000"));
    device->close();
}

TEST_F(RTLSDRDeviceTest, AStreamThatNeverEndsLeaksItsHandleAtClose) {
    ScopedLogCapture log(spdlog::level::info);
    auto radio = make();
    radio->open();
    // The read loop now keeps running after a cancel, so a stop cannot end it.
    fakeRTLSDR().setCancelIgnored(true);
    radio->startStreaming(CaptureID(), [](const SampleBuffer&, const SampleTime&) {});
    ASSERT_TRUE(fakeRTLSDR().waitForReadLoop(10s));
    std::string id = radio->descriptor().id.string();

    radio->stopStreaming(); // gives up after 3 s
    EXPECT_EQ(
        log.count("rtlsdr_read_async on " + id + " did not return after cancel; leaving USB thread detached"),
        1u);
    radio->close();
    EXPECT_EQ(log.count(id + ": USB thread still detached at close; leaking the librtlsdr handle"), 1u);
    // The abandoned thread may still be inside the library with this handle, so closing it would
    // pull it away during use; leaking it is the lesser harm.
    EXPECT_TRUE(callsNamed("rtlsdr_close").empty());
    // The abandoned thread is checked before the closed state: a device that is merely closed
    // would answer DEVICE_DETACHED.
    EXPECT_EQ(thrownError([&] {
                  radio->startStreaming(CaptureID(), [](const SampleBuffer&, const SampleTime&) {});
              }).code(),
              "DEVICE_BUSY");

    // Let the fake's loop end so the thread finishes, then free the fake's handle by hand.
    fakeRTLSDR().setCancelIgnored(false);
    fakeRTLSDR().endStream(0);
    // Polls for at most 1,000 times 5 ms, about five seconds, so a stuck loop fails the check
    // below instead of hanging the test.
    for (int wait = 0; wait < 1000 && fakeRTLSDR().readLoopsRunning() > 0; ++wait) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(fakeRTLSDR().readLoopsRunning(), 0);
    // Both pointers refer to the same device, so both must go before the fake is reset; the reset
    // then clears the leaked handle that TearDown would count.
    radio.reset();
    device.reset();
    fakeRTLSDR().reset({dongle(RTLSDR_TUNER_R820T)});
}

} // namespace
} // namespace corvane::engine

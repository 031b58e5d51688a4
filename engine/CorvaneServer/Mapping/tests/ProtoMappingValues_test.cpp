/*
 * Pins the translation of engine values into corvane.v1 messages, and back again for the
 * demodulation mode. Enum rules are checked against tables of pairs, while descriptors and
 * captures are built from sampleDevice and CaptureFixture, mapped, then read back field by field.
 * Separate cases pass emptied input to see which lists stay empty and which submessages are set
 * all the same.
 */
#include "CorvaneServer/Mapping/ProtoMapping.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace ProtoMapping = corvane::server::ProtoMapping;
namespace engine = corvane::engine;
namespace v1 = corvane::v1;

TEST(ProtoMappingValues, DemodModeBothWays) {
    const std::pair<v1::DemodMode, engine::DemodMode> table[] = {
        {v1::AM, engine::DemodMode::am},        {v1::NFM, engine::DemodMode::nfm},
        {v1::WFM, engine::DemodMode::wfm},      {v1::USB, engine::DemodMode::usb},
        {v1::LSB, engine::DemodMode::lsb},      {v1::CW, engine::DemodMode::cw},
        {v1::RAW_IQ, engine::DemodMode::rawIQ},
    };
    for (const auto& [wire, mode] : table) {
        EXPECT_EQ(ProtoMapping::demodMode(wire), mode) << wire;
        EXPECT_EQ(ProtoMapping::demodMode(mode), wire) << wire;
        // The wire number is the engine number plus one, which leaves wire 0 for the unspecified
        // mode. A new mode has to keep this offset on both sides.
        EXPECT_EQ(static_cast<int>(wire), static_cast<int>(mode) + 1);
    }
    // 0 is the unspecified mode and 8 lies just past the seven named ones. Proto3 enums are open,
    // so a message can deliver a number such as 42 or -1 and the mapping must cope with it.
    for (int unnamed : {0, 8, 42, -1})
        EXPECT_EQ(ProtoMapping::demodMode(static_cast<v1::DemodMode>(unnamed)), std::nullopt) << unnamed;
}

// A device with filled lists and one feature of each kind. Its id is not set here, so tests
// compare with the id of the returned object instead of a fixed text.
engine::DeviceDescriptor sampleDevice() {
    engine::DeviceDescriptor device;
    device.driver = "rtlsdr";
    device.model = "Generic RTL2832U";
    device.serial = "";
    device.usbLocation = "1-2.3";
    device.state = engine::DeviceState::inUse;
    device.tuningRanges = {{24'000'000, 1'766'000'000}, {1'800'000'000, 1'800'000'001}};
    // Not in ascending order, so a mapping that sorted the rates would fail the comparison.
    device.sampleRates = {2'400'000, 250'000, 1'024'000};
    device.nativeFormat = engine::SampleFormat::cu8;
    // The first element gives its levels as a list with step 0, the second as a step of 0.5 with
    // an empty list. Minimum and step are both 0 in the first, so only the second, with -3 and
    // 0.5, would reveal the two being swapped.
    device.gainElements = {{"TUNER", 0, 49.6, 0, true, {0.0, 0.9, 49.6}}, {"IF", -3, 12, 0.5, false, {}}};
    device.providesTimestamps = true;
    device.features = {{"bias_tee", false},
                       {"ppm_correction", std::int64_t{-3}},
                       {"duration_s", 12.5},
                       {"tuner", std::string("R820T")}};
    return device;
}

TEST(ProtoMappingValues, DescriptorCopiesEveryField) {
    const auto device = sampleDevice();
    const auto wire = ProtoMapping::descriptor(device);
    EXPECT_EQ(wire.device_id(), device.id.string());
    EXPECT_TRUE(wire.device_id().starts_with("dev_"));
    EXPECT_EQ(wire.driver(), "rtlsdr");
    EXPECT_EQ(wire.model(), "Generic RTL2832U");
    EXPECT_EQ(wire.serial(), "");
    EXPECT_EQ(wire.usb_location(), "1-2.3");
    EXPECT_EQ(wire.state(), v1::IN_USE);
    // ASSERT guards the sizes because the lines after it index the repeated field, which is
    // invalid past its end.
    ASSERT_EQ(wire.tuning_ranges_size(), 2);
    EXPECT_EQ(wire.tuning_ranges(0).min_hz(), 24'000'000u);
    EXPECT_EQ(wire.tuning_ranges(0).max_hz(), 1'766'000'000u);
    EXPECT_EQ(wire.tuning_ranges(1).min_hz(), 1'800'000'000u);
    EXPECT_EQ(wire.tuning_ranges(1).max_hz(), 1'800'000'001u);
    EXPECT_EQ(std::vector<std::uint64_t>(wire.sample_rates().begin(), wire.sample_rates().end()),
              device.sampleRates);
    EXPECT_EQ(wire.native_format(), v1::CS8);
    ASSERT_EQ(wire.gain_elements_size(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto& element = device.gainElements[i];
        const auto& got = wire.gain_elements(i);
        EXPECT_EQ(got.name(), element.name);
        EXPECT_EQ(got.min_db(), element.minDB);
        EXPECT_EQ(got.max_db(), element.maxDB);
        EXPECT_EQ(got.step_db(), element.stepDB);
        EXPECT_EQ(got.supports_auto(), element.supportsAuto);
        EXPECT_EQ(std::vector<double>(got.valid_db().begin(), got.valid_db().end()), element.validDB);
    }
    EXPECT_TRUE(wire.provides_timestamps());

    ASSERT_EQ(wire.features_size(), 4);
    // The kind is checked apart from the value because a oneof getter returns the default when its
    // member is not set: flag() alone would read false even if no flag had been written.
    EXPECT_EQ(wire.features().at("bias_tee").value_case(), v1::FeatureValue::kFlag);
    EXPECT_FALSE(wire.features().at("bias_tee").flag());
    EXPECT_EQ(wire.features().at("ppm_correction").value_case(), v1::FeatureValue::kInteger);
    EXPECT_EQ(wire.features().at("ppm_correction").integer(), -3);
    EXPECT_EQ(wire.features().at("duration_s").value_case(), v1::FeatureValue::kNumber);
    EXPECT_EQ(wire.features().at("duration_s").number(), 12.5);
    EXPECT_EQ(wire.features().at("tuner").value_case(), v1::FeatureValue::kText);
    EXPECT_EQ(wire.features().at("tuner").text(), "R820T");
}

TEST(ProtoMappingValues, DeviceStateAndSampleFormatTables) {
    const std::pair<engine::DeviceState, v1::DeviceState> states[] = {
        {engine::DeviceState::available, v1::AVAILABLE},
        {engine::DeviceState::inUse, v1::IN_USE},
        {engine::DeviceState::disconnected, v1::DISCONNECTED},
    };
    for (const auto& [state, wire] : states) {
        // Going through descriptor() covers both the enum rule and its use in the message.
        auto device = sampleDevice();
        device.state = state;
        EXPECT_EQ(ProtoMapping::descriptor(device).state(), wire);
    }
    const std::pair<engine::SampleFormat, v1::SampleFormat> formats[] = {
        {engine::SampleFormat::cu8, v1::CS8},
        {engine::SampleFormat::cs8, v1::CS8},
        {engine::SampleFormat::cs16, v1::CS16},
        {engine::SampleFormat::cf32, v1::CF32},
        {engine::SampleFormat::f32, v1::SAMPLE_FORMAT_UNSPECIFIED},
    };
    for (const auto& [format, wire] : formats) {
        auto device = sampleDevice();
        device.nativeFormat = format;
        EXPECT_EQ(ProtoMapping::descriptor(device).native_format(), wire) << static_cast<int>(format);
    }
}

TEST(ProtoMappingValues, EmptyDescriptorStaysEmpty) {
    engine::DeviceDescriptor device;
    device.driver = "file";
    const auto wire = ProtoMapping::descriptor(device);
    EXPECT_EQ(wire.model(), "");
    EXPECT_EQ(wire.tuning_ranges_size(), 0);
    EXPECT_EQ(wire.sample_rates_size(), 0);
    EXPECT_EQ(wire.gain_elements_size(), 0);
    EXPECT_EQ(wire.features_size(), 0);
    // The test sets no state, so this is the engine descriptor's default carried over.
    EXPECT_EQ(wire.state(), v1::AVAILABLE);
}

// The arguments of one capture() call. The ids are left as constructed, so tests compare the
// message with the fixture's own ids.
struct CaptureFixture {
    engine::CaptureID id;
    engine::DeviceID deviceID;
    // The anchor time is far above 2^53, beyond which a double can't hold every integer, so a
    // detour through floating point would change its last digits.
    engine::CaptureSnapshot snapshot{
        .centerHz = 145'500'000,
        .sampleRate = 2'048'000,
        .detached = false,
        .anchor = {.hostTimeNsAtSampleZero = 1'700'000'000'123'456'789,
                   .sampleRate = 2'048'000,
                   .driftPPM = -1.5},
        .gains = {{"LNA", engine::GainValue::db(32.5)}, {"TUNER", engine::GainValue::automatic()}},
    };
    // In order: the creator's id, kind and label, the time of the last interactive write in
    // nanoseconds, and the number of live audio sinks.
    corvane::server::CaptureMeta meta{{"cli_C", "cli", "corv"}, 1'700'000'000'999'000'000, 2};
};

TEST(ProtoMappingValues, CaptureCopiesEveryField) {
    const CaptureFixture f;
    const auto wire = ProtoMapping::capture(f.id, f.deviceID, f.snapshot, f.meta);
    EXPECT_EQ(wire.capture_id(), f.id.string());
    EXPECT_EQ(wire.device_id(), f.deviceID.string());
    EXPECT_EQ(wire.center_hz(), 145'500'000u);
    EXPECT_EQ(wire.sample_rate(), 2'048'000u);
    EXPECT_EQ(wire.state(), v1::CAPTURE_ACTIVE);
    ASSERT_TRUE(wire.has_anchor());
    EXPECT_EQ(wire.anchor().capture_id(), f.id.string());
    EXPECT_EQ(wire.anchor().host_time_ns(), 1'700'000'000'123'456'789);
    EXPECT_EQ(wire.anchor().sample_rate(), 2'048'000u);
    EXPECT_EQ(wire.anchor().drift_ppm(), -1.5);
    ASSERT_TRUE(wire.has_activity());
    EXPECT_EQ(wire.activity().last_interactive_write_ns(), 1'700'000'000'999'000'000);
    EXPECT_EQ(wire.activity().live_audio_sinks(), 2u);
    EXPECT_EQ(wire.created_by().client_id(), "cli_C");
    EXPECT_EQ(wire.created_by().kind(), "cli");
    EXPECT_EQ(wire.created_by().label(), "corv");
    ASSERT_EQ(wire.gains_size(), 2);
    EXPECT_EQ(wire.gains(0).element(), "LNA");
    EXPECT_EQ(wire.gains(0).db(), 32.5);
    // The generated accessor ends in an underscore because auto is a C++ keyword.
    EXPECT_FALSE(wire.gains(0).auto_());
    EXPECT_EQ(wire.gains(1).element(), "TUNER");
    // An automatic gain reads 0 dB just like a manual gain set to 0, so a reader must look at the
    // auto flag first.
    EXPECT_EQ(wire.gains(1).db(), 0.0);
    EXPECT_TRUE(wire.gains(1).auto_());
}

TEST(ProtoMappingValues, DetachedCaptureWithoutGainsKeepsAnchorAndActivity) {
    CaptureFixture f;
    // Everything but the ids is detached, cleared or reset. The anchor, activity and creator
    // messages must still be present, so that clients can read zeros instead of handling absent
    // submessages.
    f.snapshot.detached = true;
    f.snapshot.gains.clear();
    f.snapshot.anchor = {};
    f.meta = {};
    const auto wire = ProtoMapping::capture(f.id, f.deviceID, f.snapshot, f.meta);
    EXPECT_EQ(wire.state(), v1::CAPTURE_DETACHED);
    EXPECT_TRUE(wire.has_anchor());
    // The id comes from the id argument, so it survives the reset of the snapshot's anchor.
    EXPECT_EQ(wire.anchor().capture_id(), f.id.string());
    EXPECT_EQ(wire.anchor().host_time_ns(), 0);
    EXPECT_TRUE(wire.has_activity());
    EXPECT_TRUE(wire.has_created_by());
    EXPECT_EQ(wire.gains_size(), 0);
}

TEST(ProtoMappingValues, ChannelAndSinkRules) {
    EXPECT_EQ(ProtoMapping::gainMode(engine::GainMode::manual), v1::MANUAL);
    EXPECT_EQ(ProtoMapping::gainMode(engine::GainMode::automatic), v1::AUTO);
    EXPECT_EQ(ProtoMapping::channelState(engine::ChannelState::active), v1::CHANNEL_ACTIVE);
    EXPECT_EQ(ProtoMapping::channelState(engine::ChannelState::outOfCapture), v1::OUT_OF_CAPTURE);
    EXPECT_EQ(ProtoMapping::requiredHz(std::nullopt), 0u);
    EXPECT_EQ(ProtoMapping::requiredHz(433'920'000), 433'920'000u);
    EXPECT_EQ(ProtoMapping::attachedSinkState, v1::SINK_ACTIVE);

    // NaN compares unequal even to itself, so "off" can't be found with ==. The rows show that NaN
    // wins over the automatic flag, and that 0.0 is an ordinary level rather than off.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double level;
        bool automatic;
        v1::SquelchSource expected;
    } squelch[] = {
        {nan, false, v1::SQUELCH_SOURCE_UNSPECIFIED},
        {nan, true, v1::SQUELCH_SOURCE_UNSPECIFIED},
        {-40.0, false, v1::SQUELCH_MANUAL},
        {0.0, false, v1::SQUELCH_MANUAL},
        {-55.5, true, v1::SQUELCH_AUTO},
    };
    for (const auto& c : squelch)
        EXPECT_EQ(ProtoMapping::squelchSource(c.level, c.automatic), c.expected)
            << c.level << " " << c.automatic;
}

} // namespace

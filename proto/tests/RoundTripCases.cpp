/*
 * Builds a table of protobuf messages that implementations easily treat differently: unknown enum
 * numbers and fields, oneof members, zero values with and without presence, and JSON spellings.
 * Each entry names a message type, gives the input as wire bytes or as JSON, and carries a check
 * for the decoded message. The decoder creates the message from its type name at run time, so a
 * check receives the base class and casts it back. The table is built on first use and then
 * shared.
 */
#include "RoundTripCases.hpp"

#include "corvane/v1/ai.pb.h"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/common.pb.h"
#include "corvane/v1/control.pb.h"
#include "corvane/v1/decode.pb.h"
#include "corvane/v1/telemetry.pb.h"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::prototest {

namespace {

namespace pb = google::protobuf;
namespace v1 = corvane::v1;

// The reference form of dynamic_cast throws std::bad_cast when an entry's type name and its check
// disagree on the type.
template <typename T> const T& as(const pb::Message& m) {
    return dynamic_cast<const T&>(m);
}

std::string encode(const pb::Message& m) {
    return m.SerializeAsString();
}

// The length comes from the list, so zero bytes are kept; building from a C string would stop at
// the first one.
std::string bytes(std::initializer_list<unsigned char> b) {
    return std::string(b.begin(), b.end());
}

std::vector<RoundTripCase> makeCases() {
    std::vector<RoundTripCase> cases;

    v1::Channel oddMode;
    oddMode.set_channel_id("chan_1");
    // proto3 enums are open: a number without a name stays in the field, and JSON prints it as a
    // number because there is no name to print.
    oddMode.set_mode(static_cast<v1::DemodMode>(42));
    cases.push_back({"unknown enum number is kept", "corvane.v1.Channel", encode(oddMode), "",
                     R"({"channelId":"chan_1","mode":42})", encode(oddMode),
                     [](const pb::Message& m) { EXPECT_EQ(as<v1::Channel>(m).mode(), 42); }});

    v1::Credential newerOutcome;
    newerOutcome.set_provider("openai");
    newerOutcome.mutable_last_check()->set_outcome(static_cast<v1::CredentialCheck::Outcome>(7));
    cases.push_back({"unknown nested enum number is kept", "corvane.v1.Credential", encode(newerOutcome), "",
                     R"({"provider":"openai","lastCheck":{"outcome":7}})", encode(newerOutcome),
                     [](const pb::Message& m) {
                         const auto& c = as<v1::Credential>(m);
                         EXPECT_EQ(c.last_check().outcome(), 7);
                         // Fails if the schema ever gives 7 a name, when the entry would no longer
                         // test an unknown number.
                         EXPECT_FALSE(v1::CredentialCheck::Outcome_IsValid(c.last_check().outcome()));
                     }});

    v1::GainWrite manual;
    manual.set_element("LNA");
    manual.set_db(20);
    v1::GainWrite automatic;
    automatic.set_auto_(true);
    // Parsing two encodings joined end to end merges them. `element` survives from the first,
    // while `auto` replaces `db` because both belong to one oneof; db() then returns its default,
    // 0.
    cases.push_back({"the last GainWrite member read wins", "corvane.v1.GainWrite",
                     encode(manual) + encode(automatic), "", R"({"element":"LNA","auto":true})", "",
                     [](const pb::Message& m) {
                         const auto& g = as<v1::GainWrite>(m);
                         EXPECT_EQ(g.value_case(), v1::GainWrite::kAuto);
                         EXPECT_EQ(g.db(), 0.0);
                     }});

    // Unlike the entry above, the setter has already cleared `db` here, so it never reaches the
    // wire.
    v1::GainWrite overwritten;
    overwritten.set_element("VGA");
    overwritten.set_db(16);
    overwritten.set_auto_(true);
    cases.push_back(
        {"setting auto after db leaves only auto", "corvane.v1.GainWrite", encode(overwritten), "",
         R"({"element":"VGA","auto":true})", bytes({0x0a, 0x03, 'V', 'G', 'A', 0x18, 0x01}),
         [](const pb::Message& m) { EXPECT_EQ(as<v1::GainWrite>(m).value_case(), v1::GainWrite::kAuto); }});

    // A oneof member records that it was set, so false is written out; a plain bool field with the
    // value false would be left out.
    v1::StreamPosition liveFalse;
    liveFalse.set_live(false);
    cases.push_back({"live false is still the live position", "corvane.v1.StreamPosition", encode(liveFalse),
                     "", R"({"live":false})", bytes({0x08, 0x00}), [](const pb::Message& m) {
                         EXPECT_EQ(as<v1::StreamPosition>(m).position_case(), v1::StreamPosition::kLive);
                     }});

    // `optional` gives the field presence, so a volume of 0 is sent: one tag byte and the eight
    // bytes of the double.
    v1::SystemAudioSink silent;
    silent.set_volume(0);
    cases.push_back({"optional volume 0 is present", "corvane.v1.SystemAudioSink", encode(silent), "",
                     R"({"volume":0})", bytes({0x11, 0, 0, 0, 0, 0, 0, 0, 0}),
                     [](const pb::Message& m) { EXPECT_TRUE(as<v1::SystemAudioSink>(m).has_volume()); }});

    // The counterpart of the entry above: a reader must be able to tell a volume that was not
    // given from one of 0.
    v1::SystemAudioSink defaultVolume;
    defaultVolume.set_audio_device_uid("hw:0");
    cases.push_back({"optional volume absent stays absent", "corvane.v1.SystemAudioSink",
                     encode(defaultVolume), "", R"({"audioDeviceUid":"hw:0"})", encode(defaultVolume),
                     [](const pb::Message& m) { EXPECT_FALSE(as<v1::SystemAudioSink>(m).has_volume()); }});

    // Both values are zero-like yet present, one through the oneof and one through `optional`.
    // JSON writes the 64-bit number as a string.
    v1::EventScope replayAll;
    replayAll.set_daemon(false);
    replayAll.set_since_seq(0);
    cases.push_back({"since_seq 0 is present and daemon false is the daemon scope", "corvane.v1.EventScope",
                     encode(replayAll), "", R"({"daemon":false,"sinceSeq":"0"})",
                     bytes({0x08, 0x00, 0x18, 0x00}), [](const pb::Message& m) {
                         const auto& s = as<v1::EventScope>(m);
                         EXPECT_TRUE(s.has_since_seq());
                         EXPECT_EQ(s.scope_case(), v1::EventScope::kDaemon);
                     }});

    cases.push_back({"altitude 0 differs from no altitude", "corvane.v1.Position", "",
                     R"({"latitude":51.5,"altitudeM":0})", R"({"latitude":51.5,"altitudeM":0})", "",
                     [](const pb::Message& m) { EXPECT_TRUE(as<v1::Position>(m).has_altitude_m()); }});

    // These scalars have no presence, so setting them to zero leaves no trace and only the channel
    // id is sent.
    v1::Meter zeros;
    zeros.set_channel_id("chan_1");
    zeros.set_power_dbfs(0);
    zeros.set_squelch_open(false);
    cases.push_back({"plain zero scalars are not sent", "corvane.v1.Meter", encode(zeros), "",
                     R"({"channelId":"chan_1"})", bytes({0x0a, 0x06, 'c', 'h', 'a', 'n', '_', '1'}),
                     [](const pb::Message&) {}});

    // A tag is the field number times 8 plus the wire type: 6 * 8 + 0 = 0x30, a varint, here with
    // the value 1. The parser keeps the unknown field and writes it out again in binary, but JSON
    // has no name for it and drops it.
    v1::SquelchTransition closing;
    closing.set_channel_id("chan_1");
    closing.set_open(true);
    cases.push_back({"field 6 of SquelchTransition is unknown", "corvane.v1.SquelchTransition",
                     encode(closing) + bytes({0x30, 0x01}), "", R"({"channelId":"chan_1","open":true})",
                     encode(closing) + bytes({0x30, 0x01}), [](const pb::Message&) {}, 6});

    // As above with a higher number: 13 * 8 + 0 = 0x68. Giving field 13 a meaning in the schema
    // would end the purpose of this entry.
    v1::Channel plain;
    plain.set_channel_id("chan_1");
    cases.push_back({"field 13 of Channel is unknown", "corvane.v1.Channel",
                     encode(plain) + bytes({0x68, 0x05}), "", R"({"channelId":"chan_1"})",
                     encode(plain) + bytes({0x68, 0x05}), [](const pb::Message&) {}, 13});

    // The JSON parser accepts the names as written in the schema as well as lowerCamel ones; the
    // printer writes lowerCamel.
    cases.push_back({"snake_case JSON names are read", "corvane.v1.SampleTime", "",
                     R"({"capture_id":"cap_1","sample_index":"7"})",
                     R"({"captureId":"cap_1","sampleIndex":"7"})", "",
                     [](const pb::Message& m) { EXPECT_EQ(as<v1::SampleTime>(m).sample_index(), 7u); }});

    // A 64-bit value may arrive as a bare JSON number but is always printed in quotes.
    cases.push_back({"lowerCamel JSON names and numeric 64-bit values are read", "corvane.v1.SampleTime", "",
                     R"({"captureId":"cap_1","sampleIndex":7})", R"({"captureId":"cap_1","sampleIndex":"7"})",
                     "",
                     [](const pb::Message& m) { EXPECT_EQ(as<v1::SampleTime>(m).capture_id(), "cap_1"); }});

    v1::Channel noSquelch;
    noSquelch.set_channel_id("chan_1");
    noSquelch.set_offset_hz(-250000);
    noSquelch.set_squelch_db(std::numeric_limits<double>::quiet_NaN());
    cases.push_back({"NaN squelch_db prints as \"NaN\"", "corvane.v1.Channel", encode(noSquelch), "",
                     R"({"channelId":"chan_1","offsetHz":"-250000","squelchDb":"NaN"})", encode(noSquelch),
                     [](const pb::Message& m) {
                         const auto& c = as<v1::Channel>(m);
                         // NaN is unequal to itself, so an equality check could not pass here.
                         EXPECT_TRUE(std::isnan(c.squelch_db()));
                         EXPECT_EQ(c.squelch_source(), v1::SQUELCH_SOURCE_UNSPECIFIED);
                     }});

    v1::Frame frame;
    frame.set_stream_id("strm_1");
    // The largest 64-bit value, and below it 2^53 + 1. A reader that goes through a double would
    // turn the latter into 9007199254740992.
    frame.set_seq(std::numeric_limits<uint64_t>::max());
    frame.mutable_time()->set_sample_index(9007199254740993ull); // not exact as a double
    // The base64 form of these bytes contains both '+' and '/' and ends in padding, so the
    // URL-safe alphabet or missing padding would show.
    frame.set_payload(bytes({0x00, 0x01, 0xfe, 0xff}));
    cases.push_back({"64-bit integers are decimal strings and bytes base64", "corvane.v1.Frame",
                     encode(frame), "",
                     R"({"streamId":"strm_1","seq":"18446744073709551615",)"
                     R"("time":{"sampleIndex":"9007199254740993"},"payload":"AAH+/w=="})",
                     encode(frame), [](const pb::Message& m) {
                         EXPECT_EQ(as<v1::Frame>(m).time().sample_index(), 9007199254740993ull);
                     }});

    // With no input text at all, decoding takes the binary path, where zero bytes are a valid
    // message with nothing set.
    cases.push_back({"FeatureValue with no member is no value", "corvane.v1.FeatureValue", "", "", "{}", "",
                     [](const pb::Message& m) {
                         EXPECT_EQ(as<v1::FeatureValue>(m).value_case(), v1::FeatureValue::VALUE_NOT_SET);
                     }});

    // A map travels as repeated key and value entries, so joining the two encodings sends "tuner"
    // twice. The later entry replaces the earlier one, while device_id stays from the first
    // message.
    v1::DeviceDescriptor first;
    first.set_device_id("dev_1");
    (*first.mutable_features())["tuner"].set_text("R820T");
    v1::DeviceDescriptor second;
    (*second.mutable_features())["tuner"].set_text("E4000");
    cases.push_back({"a repeated map key keeps the last value", "corvane.v1.DeviceDescriptor",
                     encode(first) + encode(second), "",
                     R"({"deviceId":"dev_1","features":{"tuner":{"text":"E4000"}}})", "",
                     [](const pb::Message& m) {
                         const auto& d = as<v1::DeviceDescriptor>(m);
                         // Leaves the check at once on a wrong size, because at() below needs the
                         // key to exist.
                         ASSERT_EQ(d.features().size(), 1u);
                         EXPECT_EQ(d.features().at("tuner").text(), "E4000");
                     }});

    v1::TelemetryMsg dcs;
    dcs.set_seq(1);
    dcs.mutable_time()->set_capture_id("cap_1");
    dcs.mutable_time()->set_sample_index(48000);
    auto* tone = dcs.mutable_sub_audible();
    tone->set_channel_id("chan_1");
    tone->set_kind(v1::SUB_AUDIBLE_DCS);
    // The code's digits are carried as a decimal number. The literal 023 would be octal in C++ and
    // mean 19.
    tone->set_dcs_code(23);
    tone->set_dcs_inverted(true);
    cases.push_back(
        {"DCS code 023 travels as 23", "corvane.v1.TelemetryMsg", encode(dcs), "",
         R"({"seq":"1","time":{"captureId":"cap_1","sampleIndex":"48000"},)"
         R"("subAudible":{"channelId":"chan_1","kind":"SUB_AUDIBLE_DCS","dcsCode":23,"dcsInverted":true}})",
         encode(dcs),
         [](const pb::Message& m) { EXPECT_EQ(as<v1::TelemetryMsg>(m).sub_audible().dcs_code(), 23u); }});

    // `tap` is never set, so the reader gets the enum's zero value, which has to stay TAP_AUDIO.
    v1::AudioParams untapped;
    untapped.set_format(v1::S16);
    cases.push_back({"an unset tap is the audio tap", "corvane.v1.AudioParams", encode(untapped), "",
                     R"({"format":"S16"})", bytes({0x10, 0x01}),
                     [](const pb::Message& m) { EXPECT_EQ(as<v1::AudioParams>(m).tap(), v1::TAP_AUDIO); }});
    return cases;
}

} // namespace

// The static is initialized on the first call, once even with several threads, so the table is
// ready for a caller that runs before main. The reference stays valid until the program exits.
const std::vector<RoundTripCase>& roundTripCases() {
    static const std::vector<RoundTripCase> cases = makeCases();
    return cases;
}

// GoogleTest finds this overload through the type's namespace and shows the case name where it
// would otherwise dump the object's bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

// Returns null for an unknown type name and for input that does not parse, so the caller has to
// test the result before using it.
std::unique_ptr<google::protobuf::Message> decodeInput(const RoundTripCase& c) {
    const auto* descriptor = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(c.typeName);
    if (descriptor == nullptr) {
        return nullptr;
    }
    // The prototype belongs to the factory and must not be changed; New() makes an empty message
    // of the same type that the caller owns.
    std::unique_ptr<pb::Message> message(
        pb::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
    // JSON input wins when an entry fills both.
    const bool ok = c.jsonIn.empty() ? message->ParseFromString(c.binaryIn)
                                     : pb::util::JsonStringToMessage(c.jsonIn, message.get()).ok();
    return ok ? std::move(message) : nullptr;
}

} // namespace corvane::prototest

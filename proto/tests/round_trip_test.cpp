// The schema's encoding edge cases through binary and proto3 JSON round trips.

#include "RoundTripCases.hpp"

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

namespace {

namespace pb = google::protobuf;
using corvane::prototest::RoundTripCase;

// JSON compared as parsed objects: key order and "0" against "0.0" carry no meaning.
void expectSameJson(const std::string& got, const std::string& want) {
    pb::Value gotValue;
    pb::Value wantValue;
    // A failed ASSERT returns from this helper alone, so the calling test still runs its later
    // steps and reports them too.
    ASSERT_TRUE(pb::util::JsonStringToMessage(got, &gotValue).ok()) << got;
    ASSERT_TRUE(pb::util::JsonStringToMessage(want, &wantValue).ok()) << want;
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(gotValue, wantValue))
        << "got  " << got << "\nwant " << want;
}

// Checks the top level of the message; unknown fields inside submessages are not searched. Zero
// can stand for "none expected" because no protobuf field has number 0.
void expectUnknownField(const pb::Message& m, int number) {
    const auto& unknown = m.GetReflection()->GetUnknownFields(m);
    if (number == 0) {
        EXPECT_TRUE(unknown.empty());
        return;
    }
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), number);
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, BinaryAndJsonKeepTheMeaning) {
    const auto& c = GetParam();
    auto decoded = corvane::prototest::decodeInput(c);
    ASSERT_NE(decoded, nullptr) << "input does not decode";
    c.check(*decoded);
    expectUnknownField(*decoded, c.unknownField);

    const std::string wire = decoded->SerializeAsString();
    // An empty wire means the case sets no exact bytes; the stability check below still applies to
    // it.
    if (!c.wire.empty()) {
        EXPECT_EQ(wire, c.wire);
    }
    // New() returns an empty message of the same concrete type, and the caller owns it.
    std::unique_ptr<pb::Message> again(decoded->New());
    ASSERT_TRUE(again->ParseFromString(wire));
    c.check(*again);
    expectUnknownField(*again, c.unknownField);
    EXPECT_EQ(again->SerializeAsString(), wire) << "re-encoding is stable";

    std::string json;
    ASSERT_TRUE(pb::util::MessageToJsonString(*decoded, &json).ok());
    expectSameJson(json, c.json);

    // Parses the JSON just printed, not the case's own text, so this closes the loop from message
    // to JSON and back.
    std::unique_ptr<pb::Message> fromJson(decoded->New());
    ASSERT_TRUE(pb::util::JsonStringToMessage(json, fromJson.get()).ok()) << json;
    c.check(*fromJson);
    // JSON drops an unknown field, so the bytes can match only when the case has none.
    if (c.unknownField == 0) {
        EXPECT_EQ(fromJson->SerializeAsString(), wire) << "JSON carries every known field";
    }
}

INSTANTIATE_TEST_SUITE_P(Schema, RoundTrip, testing::ValuesIn(corvane::prototest::roundTripCases()),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                             std::string name;
                             // gtest accepts only letters, digits and underscores here and needs
                             // unique names: "a-b" and "a b" would both become a_b and clash.
                             for (char ch : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

} // namespace

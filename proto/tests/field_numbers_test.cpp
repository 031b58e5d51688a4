// Field numbers on the wire for the three messages whose late fields are declared out of number
// order: the bytes must follow the numbers, and the bytes must read back into the same fields.

#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "corvane/v1/jobs.pb.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace v1 = corvane::v1;

struct NumberCase {
    std::string name;
    std::unique_ptr<pb::Message> prototype;
    std::string text;
    std::vector<unsigned char> bytes;
};

std::vector<NumberCase> numberCases() {
    std::vector<NumberCase> cases;
    // error is 10 (tag 0x52), decode 11 (tag 0x5a), although decode is declared first.
    cases.push_back({"Job.decode is field 11 after error",
                     std::make_unique<v1::Job>(),
                     R"(error { code: "X" } decode { decoder: "aprs" })",
                     {0x52, 0x03, 0x0a, 0x01, 0x58, 0x5a, 0x06, 0x0a, 0x04, 0x61, 0x70, 0x72, 0x73}});
    // monitor is 12 (tag 0x62) and result_uris 8 (tag 0x42) comes before it on the wire.
    cases.push_back({"Job.monitor is field 12 after result_uris",
                     std::make_unique<v1::Job>(),
                     R"(monitor { device_id: "d" } result_uris: "u")",
                     {0x42, 0x01, 0x75, 0x62, 0x03, 0x1a, 0x01, 0x64}});
    // center_hz 7 (tag 0x38) precedes persistence 11 (tag 0x5a).
    cases.push_back({"StreamDescriptor.persistence is field 11 after center_hz",
                     std::make_unique<v1::StreamDescriptor>(),
                     R"(persistence { bins: 1 } center_hz: 2)",
                     {0x38, 0x02, 0x5a, 0x02, 0x08, 0x01}});
    // aliases 16 (two-byte tag 0x82 0x01) follows args 15 (tag 0x7a).
    cases.push_back({"DecoderManifest.aliases is field 16 after args",
                     std::make_unique<v1::DecoderManifest>(),
                     R"(version: "v" aliases: "a" args: "x" credential_provider: "o")",
                     {0x12, 0x01, 0x76, 0x7a, 0x01, 0x78, 0x82, 0x01, 0x01, 0x61, 0x8a, 0x01, 0x01, 0x6f}});
    return cases;
}

TEST(FieldNumbers, LateFieldsEncodeByNumberAndDecodeBack) {
    for (auto& c : numberCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<pb::Message> parsed(c.prototype->New());
        ASSERT_TRUE(pb::TextFormat::ParseFromString(c.text, parsed.get()));
        std::string wire;
        ASSERT_TRUE(parsed->SerializeToString(&wire));
        EXPECT_EQ(wire, std::string(c.bytes.begin(), c.bytes.end()));

        std::unique_ptr<pb::Message> decoded(c.prototype->New());
        ASSERT_TRUE(decoded->ParseFromString(std::string(c.bytes.begin(), c.bytes.end())));
        EXPECT_EQ(decoded->ShortDebugString(), parsed->ShortDebugString());
        EXPECT_TRUE(decoded->GetReflection()->GetUnknownFields(*decoded).empty());
    }
}

TEST(FieldNumbers, OneofMembersAddedLaterSelectTheirCase) {
    v1::Job job;
    ASSERT_TRUE(job.ParseFromString(std::string("\x5a\x06\x0a\x04\x61\x70\x72\x73", 8)));
    EXPECT_EQ(job.config_case(), v1::Job::kDecode);
    EXPECT_EQ(job.decode().decoder(), "aprs");

    v1::StreamDescriptor descriptor;
    ASSERT_TRUE(descriptor.ParseFromString(std::string("\x22\x00\x5a\x02\x08\x01", 6)));
    EXPECT_EQ(descriptor.params_case(), v1::StreamDescriptor::kPersistence) << "the later member wins";
    EXPECT_EQ(descriptor.persistence().bins(), 1u);
}

} // namespace

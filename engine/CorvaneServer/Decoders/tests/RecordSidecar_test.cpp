/*
 * Checks that a RecordSidecar survives encoding, parsing and a trip through a file, that parse()
 * refuses malformed documents with an error text, and that StoredAnchor turns a sample index into
 * a host time. sample() supplies one sidecar with extreme values for the round trips. The
 * strict-reading cases instead build JSON by hand, so they can hold values that encode() would not
 * be asked to write.
 */
#include "CorvaneServer/Decoders/RecordSidecar.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "CorvaneServer/Recording/StoredAnchor.hpp"
#include "TempDir.hpp"

namespace corvane::server {
namespace {

RecordSidecar sample() {
    RecordSidecar sidecar;
    sidecar.jobID = "job_01J00000000000000000000001";
    sidecar.decoder = "aprs";
    sidecar.version = "1.2";
    // This is JSON kept as a string, so its quotes must be escaped on encoding and restored on
    // parsing.
    sidecar.config = R"({"decoder":"aprs","keep":true})";
    sidecar.createdAtNs = -5;
    sidecar.captureID = "cap_01J0000000000000000000CAP1";
    // One anchor lacks a capture id and the other has one, covering both forms. The largest uint64
    // here and in count would lose digits if it passed through a double, and the equality check
    // would then fail.
    sidecar.anchors = {
        {1'700'000'000'000'000'000, 2'400'000, -1.5, 0, std::nullopt},
        {0, 48'000, 0, std::numeric_limits<std::uint64_t>::max(), "cap_01J0000000000000000000CAP2"}};
    sidecar.count = std::numeric_limits<std::uint64_t>::max();
    return sidecar;
}

TEST(RecordSidecar, EncodesSortedAndReadsBack) {
    const RecordSidecar sidecar = sample();
    const std::string text = sidecar.encode();
    std::string error;
    const auto parsed = RecordSidecar::parse(text, error);
    ASSERT_TRUE(parsed.has_value()) << error;
    EXPECT_EQ(*parsed, sidecar);

    // Sorted keys at both levels; an anchor without a capture id has no such key, never null.
    std::size_t last = 0;
    // "capture_id" also occurs inside the second anchor, so rfind is used to reach the top-level
    // key, which comes after the anchors. Starting from 0 works with the strict comparison because
    // the opening brace takes position 0.
    for (const char* key : {"\"anchors\"", "\"capture_id\"", "\"config\"", "\"count\"", "\"created_at_ns\"",
                            "\"decoder\"", "\"job_id\"", "\"version\""}) {
        const auto at = text.rfind(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_LT(text.find("\"drift_ppm\""), text.find("\"from_sample\""));
    EXPECT_LT(text.find("\"host_time_ns\""), text.find("\"sample_rate\""));
    EXPECT_NE(text.find("\n  "), std::string::npos) << "pretty-printed";
}

TEST(RecordSidecar, WritesPrivateFileThatReadsBack) {
    const corvane::testing::TempDir dir("rec-sidecar");
    const std::string base = dir.path() + "/job";
    // write() takes the path without its extension; the sidecar is then read from the same base
    // with ".json" added.
    RecordSidecar::write(sample(), base);
    std::string error;
    bool readable = false;
    const auto read = RecordSidecar::read(base + ".json", error, readable);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(*read, sample());
    // Starts out true so that the check below proves the call itself cleared it.
    bool missingReadable = true;
    EXPECT_FALSE(RecordSidecar::read(dir.path() + "/none.json", error, missingReadable).has_value());
    EXPECT_FALSE(missingReadable);
}

TEST(RecordSidecar, StrictReading) {
    const std::string anchor = R"({"host_time_ns":1,"sample_rate":2,"drift_ppm":0.5,"from_sample":3})";
    // The value is pasted in as raw JSON, so strings must bring their own quotes, and a value such
    // as 3,"extra":[1,{}] can slip in a further member. A key that matches no member, as in
    // doc("", ""), leaves the document valid.
    const auto doc = [&](const std::string& replaceKey, const std::string& value) {
        // Every member at a valid value, one replaced ("" drops it).
        const std::vector<std::pair<std::string, std::string>> members = {
            {"job_id", R"("job_x")"},        {"decoder", R"("aprs")"},
            {"version", R"("1")"},           {"config", R"("{}")"},
            {"created_at_ns", "7"},          {"capture_id", R"("cap_x")"},
            {"anchors", "[" + anchor + "]"}, {"count", "3"}};
        std::string text = "{";
        for (const auto& [key, original] : members) {
            const std::string v = key == replaceKey ? value : original;
            if (v.empty())
                continue;
            // The text holds only the brace until a member is written, so no stray comma appears
            // even when job_id, the first member, is dropped.
            if (text.size() > 1)
                text += ",";
            text += "\"" + key + "\":" + v;
        }
        return text + "}";
    };
    struct Case {
        std::string name;
        std::string text;
        bool parses;
    };
    // The integer limits are tested on both sides: 18446744073709551615 parses as a count and one
    // more doesn't, and created_at_ns fails one past the int64 maximum. A count must be written as
    // an integer, so 3.0 is refused, while drift accepts a plain 0. 1e400 is beyond the range of a
    // double. An anchor may omit capture_id but may not set it to null.
    const std::vector<Case> cases = {
        {"valid", doc("", ""), true},
        {"unknown key ignored", doc("count", R"(3,"extra":[1,{}])"), true},
        {"negative created_at_ns", doc("created_at_ns", "-9223372036854775808"), true},
        {"count at uint64 max", doc("count", "18446744073709551615"), true},
        {"anchor without capture_id", doc("anchors", "[" + anchor + "]"), true},
        {"integral drift",
         doc("anchors", R"([{"host_time_ns":1,"sample_rate":2,"drift_ppm":0,"from_sample":3}])"), true},
        {"missing job_id", doc("job_id", ""), false},
        {"missing anchors", doc("anchors", ""), false},
        {"missing count", doc("count", ""), false},
        {"null anchor capture_id",
         doc("anchors",
             R"([{"host_time_ns":1,"sample_rate":2,"drift_ppm":0,"from_sample":3,"capture_id":null}])"),
         false},
        {"anchor without from_sample",
         doc("anchors", R"([{"host_time_ns":1,"sample_rate":2,"drift_ppm":0}])"), false},
        {"count past uint64", doc("count", "18446744073709551616"), false},
        {"negative count", doc("count", "-1"), false},
        {"fractional count", doc("count", "3.0"), false},
        {"created_at_ns past int64", doc("created_at_ns", "9223372036854775808"), false},
        {"negative sample rate",
         doc("anchors", R"([{"host_time_ns":1,"sample_rate":-2,"drift_ppm":0,"from_sample":3}])"), false},
        {"drift past a double",
         doc("anchors", R"([{"host_time_ns":1,"sample_rate":2,"drift_ppm":1e400,"from_sample":3}])"), false},
        {"drift as text",
         doc("anchors", R"([{"host_time_ns":1,"sample_rate":2,"drift_ppm":"0","from_sample":3}])"), false},
        {"job_id a number", doc("job_id", "5"), false},
        {"job_id a path", doc("job_id", R"("../../etc/x")"), false},
        {"anchors an object", doc("anchors", anchor), false},
        {"anchor a number", doc("anchors", "[1]"), false},
        {"an array", "[]", false},
        {"not JSON", "{\"job_id\":", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // Declared afresh for each case, so a message left by an earlier failure can't satisfy the
        // check below.
        std::string error;
        const auto parsed = RecordSidecar::parse(c.text, error);
        EXPECT_EQ(parsed.has_value(), c.parses) << c.name << ": " << c.text;
        if (!c.parses) {
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }
}

TEST(StoredAnchor, HostTime) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        StoredAnchor anchor;
        std::uint64_t sample;
        std::int64_t expected;
    };
    // At 48,000 samples a second, sample 48,000 is one second after the anchor, and a drift of 100
    // ppm adds 100,000 ns to that. A rate of 0 gives the anchor's own host time instead of
    // dividing by zero. A drift of -2e6 ppm scales elapsed time by 1 - 2 = -1, so five seconds
    // count backwards from the minimum and the result stays there.
    const Case cases[] = {
        {{1'000, 48'000, 0, 0, {}}, 48'000, 1'000 + 1'000'000'000},
        {{1'000, 48'000, 100, 0, {}}, 48'000, 1'000 + 1'000'100'000},
        {{1'000, 0, 5, 0, {}}, 123'456, 1'000},
        // Values from a sidecar on disk: extreme drift or host time saturate instead of overflowing.
        {{0, 1, 1e300, 0, {}}, 1'000, max},
        {{0, 1, -1e300, 0, {}}, 1'000, min},
        {{max, 1, 0, 0, {}}, 5, max},
        {{min, 1, -2e6, 0, {}}, 5, min},
        {{0, 1, 0, 0, {}}, std::numeric_limits<std::uint64_t>::max(), max},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.anchor.hostTime(c.sample), c.expected) << c.anchor.driftPpm << " " << c.sample;
}

} // namespace
} // namespace corvane::server

/*
 * Tests query_records and list_entities through the MCP harness against a TuneFake that has a
 * single device. A test files jobs, feeds records or sets a query hook, calls the tool, then
 * checks the reply and what the fake was asked to do. The two tools work from different sources:
 * query_records searches stored records and explains an empty page from the job list, while
 * list_entities listens to a live decode job. It borrows a running job if there is one, and
 * otherwise starts its own and has to cancel it.
 */
#include "McpHarness.hpp"
#include "internal/cli/mcp/McpServer.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::tools::cli {
namespace {

using mcp::Json;
using testing::lastText;
using Fake = ::corvane::tools::testing::TuneFake;

// The device has an id and nothing more, and the state holds no capture or channel.
void addDevice(v1::GetStateResponse& s) {
    s.add_devices()->set_device_id("dev_1");
}

struct RecordsHarness {
    Fake fake;
    testing::McpHarness<Fake> mcp;
    // The comma expression adds the device first and then yields the fake, so mcp is built on a
    // state that already has it. fake must stay declared before mcp for this to hold.
    RecordsHarness() : fake(), mcp((fake.edit(addDevice), fake)) {}
    Json call(const std::string& tool, Json args) { return mcp.call(tool, std::move(args)); }
};

// keep is what the empty-page reasons turn on: the records of a job started without it do not
// reach the store that query_records searches.
v1::Job decoderJob(const std::string& id, const std::string& decoder, bool keep) {
    v1::Job j;
    j.set_job_id(id);
    j.set_state(v1::RUNNING);
    j.mutable_decode()->set_decoder(decoder);
    j.mutable_decode()->set_keep(keep);
    return j;
}

TEST(QueryRecordsTool, AnEmptyPageSaysWhy) {
    struct Case {
        const char* name;
        std::vector<v1::Job> jobs;
        Json args;
        // Looked for as a substring, so an entry may stop in the middle of a sentence. In the
        // second case job_C must go unnamed, because it decodes ais and the question was about
        // aprs.
        std::string reason;
    } cases[] = {
        {"nothing ran",
         {},
         {{"protocol", "aprs"}},
         "no records: no kept decode job for aprs has run, so the store has nothing to search"},
        {"only unkept jobs",
         {decoderJob("job_A", "aprs", false), decoderJob("job_B", "aprs", false),
          decoderJob("job_C", "ais", false)},
         {{"protocol", "aprs"}},
         "no records: the decode jobs for aprs (job_A, job_B) were started without keep, so records stay"},
        {"a kept job and a filter",
         {decoderJob("job_K", "aprs", true)},
         {{"protocol", "aprs"}, {"kind", "weather"}},
         "no records: the kept job for aprs (job_K) has written none, or the filters excluded them. The "
         "band"},
        {"an unkept job by id",
         {decoderJob("job_A", "aprs", false)},
         {{"job_id", "job_A"}},
         "no records: job job_A was started without keep"},
        {"an unknown job", {}, {{"job_id", "job_Z"}}, "no records: the daemon lists no job job_Z (it keeps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so that jobs filed for one cannot change the reason given
        // in the next.
        RecordsHarness h;
        for (const v1::Job& j : c.jobs) {
            h.fake.fileJob(j);
        }
        const Json r = h.call("query_records", c.args);
        ASSERT_FALSE(r.value("isError", false)) << r.dump();
        const std::string text = r["content"][0]["text"].get<std::string>();
        // This fixed line has to be there on every empty page, next to the reason that fits the
        // case.
        EXPECT_NE(text.find("(no records; corv decode <name> --job keeps what it hears)\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

// Each of these is decided from the arguments, so no QueryRecords may reach the daemon. The third
// case gives a radius of "5" without near, yet the answer is about the missing unit: the form of a
// distance is checked before its pairing with a point.
TEST(QueryRecordsTool, APointAndARadiusGoTogether) {
    RecordsHarness h;
    struct Case {
        Json args;
        std::string text;
    } cases[] = {
        {{{"near", "37.76,-122.42"}},
         "near needs radius: a point without a distance says nothing about which records to keep (try "
         "radius: "
         "10km)"},
        {{{"radius", "5km"}},
         "radius needs near: a distance without a point has nothing to measure from (try near: "
         "37.76,-122.42)"},
        {{{"radius", "5"}}, "radius \"5\" has no unit; a distance needs one: 10km, 500m, 5nm or 3mi"},
        {{{"near", "north"}, {"radius", "5km"}},
         "near \"north\" is not a latitude and longitude; try 37.76,-122.42"},
    };
    for (const Case& c : cases) {
        const Json r = h.call("query_records", c.args);
        EXPECT_TRUE(r.value("isError", false));
        EXPECT_EQ(lastText(r), c.text);
    }
    EXPECT_EQ(h.fake.count("QueryRecords"), 0u);
}

TEST(QueryRecordsTool, RowsAndTheQuerySent) {
    RecordsHarness h;
    // The hook ignores the query and returns one record whatever was asked. The reply is therefore
    // checked against this page, and the arguments separately against the query the fake kept.
    h.fake.onQueryRecords = [](const v1::RecordQuery&) {
        v1::RecordPage page;
        auto* r = page.add_records();
        r->set_protocol("aprs");
        r->set_device_id("N0CALL-9");
        r->set_kind("position");
        return page;
    };
    const Json r = h.call(
        "query_records",
        {{"protocol", "aprs"}, {"near", "37.76,-122.42"}, {"radius", "10km"}, {"limit", 5}, {"since_s", 60}});
    ASSERT_FALSE(r.value("isError", false)) << r.dump();
    const std::string text = r["content"][0]["text"].get<std::string>();
    EXPECT_NE(text.find("N0CALL-9"), std::string::npos) << text;
    EXPECT_EQ(text.find("no records"), std::string::npos) << text;
    ASSERT_EQ(h.fake.queries().size(), 1u);
    const v1::RecordQuery q = h.fake.queries()[0];
    EXPECT_EQ(q.protocol(), "aprs");
    // The unit is converted on the way: "10km" has to arrive as 10,000 metres. For since_s the
    // test asks only that it was passed on as some time above zero.
    EXPECT_DOUBLE_EQ(q.radius_m(), 10000);
    EXPECT_EQ(q.limit(), 5u);
    EXPECT_GT(q.since_ns(), 0);
    EXPECT_EQ(Json::parse(lastText(r))["records"][0]["deviceId"], "N0CALL-9");
}

// 301 is the first whole number over the limit. The refusal must come before StartJob, or a
// decoder would be left that this call has to clean up.
TEST(ListEntitiesTool, TooLongIsAJob) {
    RecordsHarness h;
    const Json r = h.call("list_entities", {{"protocol", "aprs"}, {"duration_s", 301}});
    EXPECT_TRUE(r.value("isError", false));
    EXPECT_EQ(lastText(r), "duration_s is at most 300: a longer watch is a job, not a tool call");
    EXPECT_EQ(h.fake.count("StartJob"), 0u);
}

TEST(ListEntitiesTool, UsesARunningJobAndLeavesIt) {
    RecordsHarness h;
    // The job was started without keep and is still good enough here, because the records come
    // from its live feed and not from the store.
    h.fake.fileJob(decoderJob("job_RUN", "aprs", false));
    v1::DecodeRecord heard;
    heard.set_protocol("aprs");
    heard.set_device_id("N0CALL-9");
    // The same transmitter heard twice must be folded into one entity with seen at 2, not listed
    // as two rows.
    h.fake.recordFeed({heard, heard});
    const Json r = h.call("list_entities", {{"protocol", "aprs"}, {"duration_s", 0.5}});
    ASSERT_FALSE(r.value("isError", false)) << r.dump();
    EXPECT_EQ(r["content"][0]["text"].get<std::string>().rfind(
                  "aprs, 1 transmitter from the decode job job_RUN already running\n", 0),
              0u)
        << r["content"][0]["text"];
    const Json rows = Json::parse(lastText(r));
    ASSERT_EQ(rows["entities"].size(), 1u);
    EXPECT_EQ(rows["entities"][0]["device_id"], "N0CALL-9");
    EXPECT_EQ(rows["entities"][0]["seen"], 2);
    ASSERT_EQ(h.fake.subscriptions().size(), 1u);
    EXPECT_EQ(h.fake.subscriptions()[0].job_id(), "job_RUN");
    // This asks whether the field was set at all, so an explicit zero would pass but a
    // subscription without a starting point would not.
    EXPECT_TRUE(h.fake.subscriptions()[0].has_since_seq());
    // The job belongs to someone else, so it must be neither doubled by a second one nor cancelled
    // when the call ends.
    EXPECT_EQ(h.fake.count("StartJob"), 0u);
    EXPECT_EQ(h.fake.count("CancelJob job_RUN"), 0u);
}

TEST(ListEntitiesTool, StartsItsOwnDecoderAndStopsItAfter) {
    RecordsHarness h;
    const Json r = h.call("list_entities", {{"protocol", "aprs"}, {"duration_s", 0.5}});
    ASSERT_FALSE(r.value("isError", false)) << r.dump();
    EXPECT_NE(r["content"][0]["text"].get<std::string>().find(
                  "heard in 0.5 s (a decoder was started for this call and stopped after it)"),
              std::string::npos);
    EXPECT_EQ(h.fake.count("StartJob"), 1u);
    // job_101 is the id the fake gave the job started here. The cancel has to name that job, and
    // come exactly once.
    EXPECT_EQ(h.fake.count("CancelJob job_101"), 1u);
    // Hearing nothing is a success with an empty list, not an error.
    EXPECT_EQ(lastText(r), "{\"entities\":[]}");
}

} // namespace
} // namespace corvane::tools::cli

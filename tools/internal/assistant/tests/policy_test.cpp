#include "internal/assistant/Policy.hpp"

#include <gtest/gtest.h>

namespace corvane::tools::assistant {
namespace {

namespace v1 = corvane::v1;
using J = nlohmann::json;

v1::ActionResolved approved(v1::ApprovalScope scope) {
    v1::ActionResolved r;
    r.set_approved(true);
    r.set_scope(scope);
    return r;
}

const std::vector<v1::ApprovalScope> kBoth = {v1::APPROVAL_SCOPE_ONCE, v1::APPROVAL_SCOPE_CONVERSATION};
const std::vector<v1::ApprovalScope> kOnce = {v1::APPROVAL_SCOPE_ONCE};

TEST(Policy, EachRuleAsksWithItsText) {
    struct Case {
        std::string tool;
        J args;
        std::string row;
        std::string reason;
        std::vector<v1::ApprovalScope> offers;
    };
    const Case cases[] = {
        {"tune",
         {{"frequency", "446.1"}, {"take_over", true}},
         "take over a radio",
         "another channel or client is using the radio: the assistant did not try without take_over first, "
         "so who "
         "is listening is not known; tune with take_over takes it from them",
         kBoth},
        {"watch",
         {{"decoder", "aprs"}, {"keep", true}},
         "start a kept job",
         "start a kept aprs job that runs on after this conversation ends, until it is cancelled",
         kBoth},
        {"record",
         {{"keep", true}},
         "start a kept job",
         "start a kept record job that runs on after this conversation ends, until it is cancelled",
         kBoth},
        {"watch",
         {{"decoder", "ais"}, {"notify", "  Webhook: https://hooks.example/x "}},
         "add a webhook notifier",
         "add a webhook notifier: every matching record is sent to https://hooks.example/x",
         kBoth},
        {"delete_recording",
         {{"recording", "job_1"}},
         "delete a recording",
         "delete the recording job_1 and its files; this cannot be undone",
         kOnce},
        {"remove_bookmark",
         {{"bookmark", "Repeater"}},
         "remove a bookmark",
         "remove the bookmark \"Repeater\" from your bookmarks",
         kBoth},
        {"cancel_job",
         {{"job", "job_9"}},
         "cancel another client's job",
         "cancel job_9, a job the assistant did not start",
         kOnce},
        {"import_chirp",
         {{"path", "/tmp/c.csv"}},
         "import a CHIRP file",
         "import every channel in /tmp/c.csv into your bookmarks (dry_run would list them first)",
         kBoth},
        {"start_decode_job",
         {{"decoder", "whisper"}},
         "paid transcription",
         "start paid transcription, live and unbounded: every over the channel hears is sent to the speech "
         "provider until the job stops",
         kBoth},
    };
    for (const auto& c : cases) {
        Policy p;
        p.resolveDecoder = [](const std::string& name) -> Result<std::string> {
            return name == "whisper" ? std::string("Speech") : name;
        };
        const Decision d = p.check(c.tool, c.args, true);
        EXPECT_TRUE(d.asks()) << c.tool;
        EXPECT_EQ(d.rows, std::vector<std::string>{c.row}) << c.tool;
        EXPECT_EQ(d.reason, c.reason) << c.tool;
        EXPECT_EQ(d.offers, c.offers) << c.tool;
    }
}

TEST(Policy, NothingAppliesToPlainCalls) {
    Policy p;
    for (const auto& [tool, args] :
         std::vector<std::pair<std::string, J>>{{"tune", {{"frequency", "146.52"}, {"take_over", "true"}}},
                                                {"import_chirp", {{"path", "x"}, {"dry_run", true}}},
                                                {"watch", {{"decoder", "aprs"}, {"notify", "log"}}},
                                                {"record", {{"keep", false}}}}) {
        const Decision d = p.check(tool, args, true);
        EXPECT_FALSE(d.asks()) << tool;
        EXPECT_TRUE(d.reported.empty()) << tool;
    }
}

TEST(Policy, TakeOverGrantedForTheConversation) {
    Policy p;
    p.ran("tune", {},
          {"the radio is in use by chan_x (the app, 146.52 MHz). Call again with take_over", "", true});
    const J args = {{"take_over", true}};
    const Decision first = p.check("tune", args, true);
    ASSERT_TRUE(first.asks());
    EXPECT_EQ(first.reason,
              "another channel or client is using the radio: the radio is in use by chan_x (the "
              "app, 146.52 MHz); tune with take_over takes it from them");
    Grant g;
    ASSERT_TRUE(p.resolve(first, "c1", approved(v1::APPROVAL_SCOPE_CONVERSATION), g));
    EXPECT_EQ(g.rows, std::vector<std::string>{"take over a radio"});
    EXPECT_EQ(g.callID, "c1");
    const Decision second = p.check("set", args, true);
    EXPECT_FALSE(second.asks());
    EXPECT_EQ(second.allowedBy, "c1");
    EXPECT_NE(second.reported.find("set with take_over takes it from them"), std::string::npos);
}

TEST(Policy, OnceOnlyRulesAreNeverGranted) {
    Policy p;
    const J args = {{"recording", "job_1"}, {"take_over", true}};
    const Decision both = p.check("delete_recording", args, true);
    EXPECT_EQ(both.rows, (std::vector<std::string>{"take over a radio", "delete a recording"}));
    EXPECT_EQ(both.offers, kOnce);
    EXPECT_NE(both.reason.find("; delete the recording job_1"), std::string::npos);
    Grant g;
    EXPECT_FALSE(p.resolve(both, "c1", approved(v1::APPROVAL_SCOPE_CONVERSATION), g));
    p.grant({"delete a recording", "take over a radio"}, "c2");
    const Decision again = p.check("delete_recording", {{"recording", "job_2"}}, true);
    EXPECT_TRUE(again.asks());
    EXPECT_EQ(again.offers, kOnce);
    EXPECT_EQ(p.grants().count("delete a recording"), 0u);
    EXPECT_EQ(p.grants().at("take over a radio"), "c2");
    p.grant({"take over a radio"}, "c3");
    EXPECT_EQ(p.grants().at("take over a radio"), "c2");
}

TEST(Policy, OwnJobsAndBookmarkCounts) {
    Policy p;
    p.ran("scan", {}, {"", "{\"jobId\":\"job_7\"}", false});
    EXPECT_FALSE(p.check("cancel_job", {{"job", "job_7"}}, true).asks());
    EXPECT_TRUE(p.check("cancel_job", {{"job", "job_8"}}, true).asks());

    p.beginTurn();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(p.check("add_bookmark", {{"name", "b"}, {"frequency", "146.52"}}, true).asks()) << i;
        p.ran("add_bookmark", {}, {"added", "", false});
    }
    p.ran("import_chirp", {{"dry_run", true}}, {"listed", "", false});
    const Decision third = p.check("add_bookmark", {{"name", "Rpt"}, {"frequency", 146.94}}, true);
    EXPECT_EQ(third.reason, "a third bookmark change this turn: add \"Rpt\" at 146.94");
    p.beginTurn();
    EXPECT_FALSE(p.check("add_bookmark", {{"name", "b"}}, true).asks());
}

TEST(Policy, ReceivedTextMakesEveryChangeAsk) {
    Policy p;
    EXPECT_FALSE(p.check("set", {{"param", "squelch"}}, true).asks());
    p.ran("query_records", {}, {"", "{\"records\":[]}", false});
    EXPECT_FALSE(p.check("get_state", J::object(), false).asks());
    const Decision d = p.check("set", {{"param", "squelch"}}, true);
    EXPECT_EQ(d.rows, std::vector<std::string>{"write after received text"});
    EXPECT_EQ(d.reason, "the assistant read text received over the air earlier in this conversation");

    Policy fromJSON;
    fromJSON.ran("get_recording", {}, {"", "{\"records\":[1]}", false});
    EXPECT_TRUE(fromJSON.check("tune", J::object(), true).asks());
    Policy fromError;
    fromError.ran("query_records", {}, {"failed", "", true});
    EXPECT_FALSE(fromError.check("tune", J::object(), true).asks());
}

TEST(Policy, AutoModeReportsWhatWouldHaveAsked) {
    Policy p;
    p.mode = v1::APPROVAL_MODE_AUTO;
    const Decision d = p.check("delete_recording", {{"recording", "r1"}, {"take_over", true}}, true);
    EXPECT_FALSE(d.asks());
    EXPECT_TRUE(d.offers.empty());
    EXPECT_EQ(d.reported,
              "another channel or client is using the radio: the assistant did not try without "
              "take_over first, so who is listening is not known; delete_recording with take_over "
              "takes it from them; delete the recording r1 and its files; this cannot be undone");
}

TEST(Policy, DecoderLookupFailureAsks) {
    Policy p;
    p.resolveDecoder = [](const std::string&) -> Result<std::string> { return Error::text("daemon down"); };
    const Decision d = p.check("watch", {{"decoder", "aprs"}}, true);
    EXPECT_EQ(d.reason, "the assistant could not check whether \"aprs\" is paid transcription: daemon down");
}

} // namespace
} // namespace corvane::tools::assistant

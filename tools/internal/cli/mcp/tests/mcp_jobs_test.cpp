/*
 * Runs the job, decode, watch and record tools against a fake daemon and checks the reply text,
 * the error flag and the requests that reached the daemon. JobsHarness joins the fake, which has
 * one available radio, to an MCP server. A test files jobs in the fake or sets its onStartJob or
 * onGetJob hook, calls a tool, and then reads jobStarts() or count(). Those records separate
 * arguments refused in the server, where no start is seen, from refusals by the daemon, where the
 * start was sent. The fake gives its first started job the id job_101, which the expected texts
 * rely on.
 */
#include "McpHarness.hpp"
#include "internal/cli/mcp/McpJobs.hpp"
#include "internal/cli/mcp/McpServer.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::tools::cli {
namespace {

using mcp::Json;
using testing::lastText;
using Fake = ::corvane::tools::testing::TuneFake;

void addRadio(v1::GetStateResponse& s) {
    auto* d = s.add_devices();
    d->set_device_id("dev_1");
    d->set_driver("rtlsdr");
    d->set_model("Blog V4");
    d->set_state(v1::AVAILABLE);
}

v1::Job decodeJob(const std::string& id, v1::JobState state, bool keep) {
    v1::Job j;
    j.set_job_id(id);
    j.set_state(state);
    j.set_status_detail("listening");
    j.mutable_decode()->set_decoder("aprs");
    j.mutable_decode()->set_keep(keep);
    return j;
}

struct JobsHarness {
    Fake fake;
    testing::McpHarness<Fake> mcp;
    // The comma expression adds the radio before the harness is built, so the server finds it from
    // the start. fake has to be declared before mcp for this to work.
    JobsHarness() : fake(), mcp((fake.edit(addRadio), fake)) {}
    Json call(const std::string& tool, Json args) { return mcp.call(tool, std::move(args)); }
};

TEST(McpJobTools, JobsAreNamedByIdPrefixOrRow) {
    JobsHarness h;
    // Filing order matters, since the row number "2" below has to mean job_BBB.
    h.fake.fileJob(decodeJob("job_AAA", v1::RUNNING, false));
    h.fake.fileJob(decodeJob("job_BBB", v1::RUNNING, true));
    struct Case {
        const char* tool;
        const char* job;
        bool failed;
        std::string text;
    } cases[] = {
        {"get_job", "2", false, "job_BBB decode running"},
        {"get_job", "job_A", false, "job_AAA decode running"},
        {"get_job", "job_CCC", true, "; list_jobs names them"},
        {"cancel_job", "job_BBB", false, "job_BBB decode cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.job);
        const Json r = h.call(c.tool, {{"job", c.job}});
        EXPECT_EQ(r.value("isError", false), c.failed) << r.dump();
        const std::string text = r["content"][0]["text"].get<std::string>();
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    EXPECT_EQ(h.fake.count("CancelJob job_BBB"), 1u);
    const Json list = h.call("list_jobs", Json::object());
    ASSERT_FALSE(list.value("isError", false)) << list.dump();
    const Json jobs = Json::parse(lastText(list));
    // A cancelled job stays in the list, so there are still two.
    ASSERT_EQ(jobs["jobs"].size(), 2u);
    EXPECT_NE(list["content"][0]["text"].get<std::string>().find("job_AAA"), std::string::npos);
}

TEST(McpJobTools, NoJobsAtAll) {
    JobsHarness h;
    // With an empty list the reply says how to start a job, rather than that row 1 does not exist.
    const Json r = h.call("get_job", {{"job", "1"}});
    EXPECT_TRUE(r.value("isError", false));
    EXPECT_EQ(lastText(r), "the daemon has no jobs; scan or start_decode_job starts one");
}

TEST(McpJobTools, DecodeRefusalsSayWhatToDo) {
    // A missing decoder gets a text of its own that names the argument, not the daemon's message.
    // A busy radio without a message falls back to "the radio is busy". A code with no special
    // advice, such as NO_DEVICE, passes the message on with the code in brackets.
    struct Case {
        const char* code;
        const char* message;
        std::string text;
    } cases[] = {
        {"DECODER_NOT_FOUND", "no decoder",
         "there is no decoder called \"nosuch\"; list_decoders lists the ones installed"},
        {"DEVICE_BUSY", "",
         "the radio is busy. take_over: true decodes anyway, and hands the radio back afterwards"},
        {"DECODER_FAILED", "it crashed", "it crashed. 'corv daemon logs' carries what the plugin wrote"},
        {"NO_DEVICE", "no radio", "no radio [NO_DEVICE]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        JobsHarness h;
        // Returning a status makes the fake refuse the start. The lambda may hold c by reference
        // because it is called within the same turn of the loop.
        h.fake.onStartJob = [&c](grpc::ServerContext* ctx, const v1::StartJobRequest&,
                                 v1::Job&) -> std::optional<grpc::Status> {
            return tools::testing::daemonRefusal(ctx, c.code, c.message);
        };
        const Json r = h.call("start_decode_job", {{"decoder", "nosuch"}});
        EXPECT_TRUE(r.value("isError", false));
        EXPECT_EQ(lastText(r), c.text);
    }
}

TEST(McpJobTools, StartedDecodeJobsSayHowLongTheyRun) {
    JobsHarness h;
    const Json kept =
        h.call("start_decode_job", {{"decoder", "aprs"}, {"keep", true}, {"frequency", "144.8"}});
    ASSERT_FALSE(kept.value("isError", false)) << kept.dump();
    // The whole text is compared because a kept job outlives the server, and the reply has to say
    // where its records are and how to stop it.
    EXPECT_EQ(kept["content"][0]["text"].get<std::string>(),
              "starting: job job_101, kept: it runs on after this server exits and its records are "
              "corv://records/job_101, which query_records reads.\ncancel_job stops it.\n");
    ASSERT_EQ(h.fake.jobStarts().size(), 1u);
    // The frequency argument is in MHz and the request carries Hz: 144.8 becomes 144,800,000.
    EXPECT_EQ(h.fake.jobStarts()[0].decode().frequency_hz(), 144'800'000u);
    EXPECT_TRUE(h.fake.jobStarts()[0].decode().keep());
    const Json bad = h.call("start_decode_job", {{"decoder", "aprs"}, {"frequency", "fast"}});
    EXPECT_TRUE(bad.value("isError", false));
    EXPECT_EQ(lastText(bad).rfind("frequency ", 0), 0u) << lastText(bad);
    // Still the one start from the first call: a frequency that cannot be read is refused before
    // the daemon is asked.
    EXPECT_EQ(h.fake.jobStarts().size(), 1u);
}

TEST(McpWatchTool, RefusalsBeforeTheDaemon) {
    JobsHarness h;
    // The shell notifier is recognised despite the mixed case and the spaces around its name.
    // "temp_c" is refused as a condition with no comparison, near needs a radius, and an ftp
    // address is no webhook. The short texts only check that the refusal names the argument at
    // fault.
    struct Case {
        Json args;
        std::string text;
    } cases[] = {
        {{{"decoder", "  "}}, "decoder is required: a name from list_decoders, e.g. aprs"},
        {{{"decoder", "aprs"}, {"notify", " ShElL :espeak-ng alert"}},
         "the shell notifier is not available through this server: it runs a command on the computer the "
         "daemon runs on with each record's text, and that text comes from anyone with a transmitter. A person "
         "sets one up with corv watch --notify=shell:CMD; here notify takes macos or webhook:URL"},
        {{{"decoder", "aprs"}, {"where", Json::array({"temp_c"})}}, "temp_c"},
        {{{"decoder", "aprs"}, {"near", "37.76,-122.42"}}, "radius"},
        {{{"decoder", "aprs"}, {"notify", "webhook:ftp://x"}}, "webhook"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const Json r = h.call("watch", c.args);
        EXPECT_TRUE(r.value("isError", false));
        EXPECT_NE(lastText(r).find(c.text), std::string::npos) << lastText(r);
    }
    // One harness serves all the cases, so this one count shows that none of them started a job.
    EXPECT_EQ(h.fake.count("StartJob"), 0u);
}

TEST(McpWatchTool, StartsTheFilteredJobAndSaysHowLongItRuns) {
    struct Case {
        // keep decides how the job ends: without it the job stops when the server exits, with it
        // the job goes on firing, and the reply must state which.
        bool keep;
        std::string tail;
    } cases[] = {
        {false,
         "job job_101, running until this server exits; cancel_job stops it sooner, and keep: true would "
         "leave it running.\n"},
        {true, "job job_101, kept: it runs on after this server exits and keeps firing; cancel_job stops it.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        JobsHarness h;
        // The spaces around the decoder name are deliberate; the request must carry it trimmed.
        const Json r = h.call("watch", {{"decoder", " aprs "},
                                        {"where", Json::array({"device_id=N0CALL-9"})},
                                        {"frequency", "144.8"},
                                        {"notify", "webhook:http://127.0.0.1:1/h"},
                                        {"keep", c.keep}});
        ASSERT_FALSE(r.value("isError", false)) << r.dump();
        const std::string text = r["content"][0]["text"].get<std::string>();
        EXPECT_EQ(text.rfind("watching aprs on 144.800 MHz", 0), 0u) << text;
        // Filter, notifier and lifetime are matched as one string, so they must follow each other
        // in this order with nothing between them.
        EXPECT_NE(text.find("\n  filter: device_id = N0CALL-9\n  notify: webhook to http://127.0.0.1:1/h\n" +
                            c.tail),
                  std::string::npos)
            << text;
        EXPECT_EQ(Json::parse(lastText(r))["jobId"], "job_101");
        ASSERT_EQ(h.fake.jobStarts().size(), 1u);
        const v1::DecodeConfig sent = h.fake.jobStarts()[0].decode();
        EXPECT_EQ(sent.decoder(), "aprs");
        EXPECT_EQ(sent.frequency_hz(), 144'800'000u);
        EXPECT_EQ(sent.keep(), c.keep);
        // take_over was not asked for, so the request must not take the radio from another job.
        EXPECT_FALSE(sent.take_over());
        EXPECT_EQ(sent.notify().webhook(), "http://127.0.0.1:1/h");
        ASSERT_EQ(sent.predicate().all_size(), 1);
        EXPECT_EQ(sent.predicate().all(0).field().field(), "device_id");
    }
}

TEST(McpWatchTool, ABusyRadioIsRefusedInToolWords) {
    JobsHarness h;
    // Here the daemon sends a message of its own, which replaces the default "the radio is busy";
    // the advice about take_over is still added.
    h.fake.onStartJob = [](grpc::ServerContext* ctx, const v1::StartJobRequest&,
                           v1::Job&) -> std::optional<grpc::Status> {
        return tools::testing::daemonRefusal(ctx, "DEVICE_BUSY", "the radio is tuned by corv tune");
    };
    const Json r = h.call("watch", {{"decoder", "aprs"}, {"device", "dev_1"}});
    EXPECT_TRUE(r.value("isError", false));
    EXPECT_EQ(lastText(r),
              "the radio is tuned by corv tune. take_over: true decodes anyway, and hands the radio back afterwards");
    // The fake records a start even when its hook refuses it, so this one entry is the refused
    // request.
    ASSERT_EQ(h.fake.jobStarts().size(), 1u);
    EXPECT_EQ(h.fake.jobStarts()[0].decode().device_id(), "dev_1");
    // dev_9 is not among the daemon's devices. The tool refuses it without sending a start, and
    // the count stays at 1.
    const Json unknown = h.call("watch", {{"decoder", "aprs"}, {"device", "dev_9"}});
    EXPECT_TRUE(unknown.value("isError", false));
    EXPECT_EQ(h.fake.jobStarts().size(), 1u);
}

TEST(McpRecordTool, ArgumentsRefusedBeforeTheDaemon) {
    JobsHarness h;
    // 0.5 and 3601 lie just outside the allowed 1 to 3600 seconds. hang_ms is refused without a
    // gate instead of being ignored.
    struct Case {
        Json args;
        std::string text;
    } cases[] = {
        {{{"target", "146.52"}, {"duration_s", 0.5}},
         "duration_s is required and must be 1 to 3600 seconds: a recording an agent starts has to end "
         "without it"},
        {{{"target", "146.52"}, {"duration_s", 3601}},
         "duration_s is required and must be 1 to 3600 seconds: a recording an agent starts has to end "
         "without it"},
        {{{"target", "146.52"}, {"duration_s", 5}, {"hang_ms", 100}},
         "pre_roll_ms and hang_ms need gate: squelch; without a gate nothing is watching the squelch"},
        {{{"target", "146.52"}, {"duration_s", 5}, {"gate", "vox"}},
         "--gate \"vox\" is not a gate; squelch is the one there is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const Json r = h.call("record", c.args);
        EXPECT_TRUE(r.value("isError", false));
        EXPECT_EQ(lastText(r), c.text);
    }
    EXPECT_EQ(h.fake.count("StartJob"), 0u);
}

TEST(McpRecordTool, WaitsForTheJobAndSaysHowItEnded) {
    // A recording that heard nothing is a success without a file, so the reply must not offer its
    // address as readable. A failed job sets the error flag and shows the job's error code in
    // brackets.
    struct Case {
        v1::JobState state;
        const char* detail;
        const char* errorCode;
        bool failed;
        std::string text;
    } cases[] = {
        {v1::COMPLETED, "nothing was heard", "", false,
         "Recorded nothing: the squelch never opened. The daemon keeps no recording that heard nothing, so "
         "corv://recordings/job_101 does not exist."},
        {v1::FAILED, "the radio went away", "DEVICE_DETACHED", true, "the radio went away [DEVICE_DETACHED]"},
        {v1::COMPLETED, "recorded 1 s in 1 part", "", false,
         "recorded 1 s in 1 part: corv://recordings/job_101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        JobsHarness h;
        // The tool learns how the job ended through GetJob, so the hook puts the final state into
        // the job, and returning nullopt lets the fake answer with it.
        h.fake.onGetJob = [&c](grpc::ServerContext*, v1::Job& j) -> std::optional<grpc::Status> {
            j.set_state(c.state);
            j.set_status_detail(c.detail);
            // mutable_error() creates the error message even if nothing is set in it, so it is
            // called only for the case that has a code.
            if (*c.errorCode != '\0') {
                j.mutable_error()->set_code(c.errorCode);
            }
            return std::nullopt;
        };
        // pre_roll_ms is accepted here because gate is given; 0 is a valid value for it.
        const Json r = h.call(
            "record", {{"target", "146.52"}, {"duration_s", 1}, {"gate", "squelch"}, {"pre_roll_ms", 0}});
        EXPECT_EQ(r.value("isError", false), c.failed) << r.dump();
        EXPECT_EQ(r["content"][0]["text"].get<std::string>().rfind(c.text, 0), 0u)
            << r["content"][0]["text"].get<std::string>();
        ASSERT_EQ(h.fake.jobStarts().size(), 1u);
        const v1::RecordConfig sent = h.fake.jobStarts()[0].record();
        // Seconds in the argument, milliseconds in the request: 1 becomes 1000.
        EXPECT_EQ(sent.duration_ms(), 1000);
        EXPECT_EQ(sent.gate(), v1::SQUELCH);
        EXPECT_EQ(sent.pre_roll_ms(), 0u);
    }
}

} // namespace
} // namespace corvane::tools::cli

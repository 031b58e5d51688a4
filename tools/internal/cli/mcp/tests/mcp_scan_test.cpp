/*
 * Runs the scan tool against a fake daemon and checks both the request it sends and the text it
 * returns. A scan call blocks until its job ends, so the harness plays the daemon's part from a
 * second thread: it waits for StartJob, then publishes the finished job. The tool then fetches the
 * scan named by the job's result URI, which the fake answers from a canned scan that a test can
 * change first. Refusals are tested without that thread, since they must come before a job is
 * started. Two helpers, for gainless radios and for rewriting failures, are also tested alone.
 */
#include "McpHarness.hpp"
#include "internal/cli/mcp/McpScan.hpp"
#include "internal/cli/mcp/McpTools.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace corvane::tools::cli {
namespace {

using mcp::Json;
using testing::lastText;
using Fake = ::corvane::tools::testing::TuneFake;
using namespace std::chrono_literals;

// The gain flag decides whether the descriptor lists a gain element. That list is the one
// difference in shape between the radio and the file device here, so the gain refusals rest on it.
v1::DeviceDescriptor device(const std::string& id, const std::string& model, bool gain) {
    v1::DeviceDescriptor d;
    d.set_device_id(id);
    d.set_model(model);
    d.set_state(v1::AVAILABLE);
    if (gain) {
        d.add_gain_elements()->set_name("TUNER");
    }
    return d;
}

// A real radio with a tuner gain and a file radio without one.
void radios(v1::GetStateResponse& s) {
    *s.add_devices() = device("dev_rtl", "Blog V4", true);
    *s.add_devices() = device("dev_file", "demo.cf32", false);
}

v1::Detection det(uint64_t hz, double snr) {
    v1::Detection d;
    d.set_center_hz(hz);
    d.set_snr_db(snr);
    d.set_bandwidth_hz(12500);
    d.set_looks(8);
    d.set_looks_possible(8);
    return d;
}

// The fields found, endState and endCode are read when the call is running, not when the harness
// is built. A test sets them after construction and before scan(), because the ender thread reads
// the last two without a lock.
struct ScanHarness {
    Fake fake;
    testing::McpHarness<Fake> mcp;
    v1::Scan found;
    v1::JobState endState = v1::COMPLETED;
    std::string endCode;

    // The comma expression edits the fake's state first and then passes the fake on, so the
    // devices are in place before the server harness is built on it. This also needs fake to be
    // declared above mcp, as members are initialised in declaration order.
    ScanHarness() : fake(), mcp((fake.edit(radios), fake)) {
        // The higher frequency is added first, so a table printed in the order of arrival would
        // fail the test that expects 144.390 MHz above 146.520 MHz.
        found.set_scan_id("scan_1");
        *found.add_detections() = det(146'520'000, 8);
        *found.add_detections() = det(144'390'000, 30);
        found.add_noise_floor()->set_floor_dbfs(-110);
        fake.onStartJob = [](grpc::ServerContext*, const v1::StartJobRequest&, v1::Job& j) {
            j.add_result_uris("corv://scans/scan_1");
            return std::nullopt;
        };
        // The lambda captures this, so it copies found as it stands at the time of the request.
        // The id asked for is written over the stored one, which lets the reply match whatever URI
        // the tool followed.
        fake.onGetScan = [this](const std::string& id, v1::Scan& s) {
            s = found;
            s.set_scan_id(id);
            return grpc::Status::OK;
        };
    }

    // The call, with the sweep's job ended once the daemon has it (the wait is bounded only so a
    // broken run fails instead of hanging).
    Json scan(Json args) {
        // The thread must start before the call, because the call does not return until the job
        // has ended. When the call returns, the jthread's destructor requests a stop and joins, so
        // a call refused before StartJob ends the loop at its next check. The bound is 12000 waits
        // of 5 ms, about a minute.
        std::jthread ender([this](std::stop_token stop) {
            for (int i = 0; i < 12000 && fake.count("StartJob") == 0 && !stop.stop_requested(); ++i) {
                std::this_thread::sleep_for(5ms);
            }
            // The loop can also end by stop or timeout with no job made, and front() on an empty
            // list would be undefined.
            if (fake.jobs().empty()) {
                return;
            }
            // Works on a copy and hands it back through fake.job, so the state, detail and error
            // code arrive together as one update.
            v1::Job j = fake.jobs().front();
            j.set_state(endState);
            // The detail for a failed job becomes the start of the tool's error text, which the
            // failure cases match in full.
            j.set_status_detail(endState == v1::FAILED ? "the radio is tuned by corv tune" : "found 2");
            j.mutable_error()->set_code(endCode);
            fake.job(j);
        });
        return mcp.call("scan", std::move(args));
    }
};

using testing::firstText;

TEST(McpScanTool, ArgumentsAndGainlessRadiosAreRefusedBeforeTheSweep) {
    ScanHarness h;
    struct Case {
        Json args;
        std::string text;
    } cases[] = {
        {{{"range", "2m"}, {"gain", "loud"}}, "gain "},
        {{{"range", "nowhere"}},
         ", and no band called \"nowhere\"; list_devices says what the radio tunes and corv bands the band "
         "names"},
        {{{"range", "2m"}, {"gain", "30"}, {"device", "dev_file"}},
         "demo.cf32 has no gain to set (a file device plays its recording as it was made); leave gain out"},
        {{{"range", "2m"}, {"device", "dev_nope"}}, "dev_nope"},
    };
    // These calls go straight to mcp.call rather than h.scan, as no job should appear for the
    // ender thread to finish.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const Json r = h.mcp.call("scan", c.args);
        EXPECT_TRUE(r.value("isError", false)) << r.dump();
        EXPECT_NE(lastText(r).find(c.text), std::string::npos) << lastText(r);
    }
    // The loop accepts the text anywhere in the answer. Here rfind with position 0 pins it to the
    // very start, so the message has to open with the argument's name.
    EXPECT_EQ(lastText(h.mcp.call("scan", {{"range", "2m"}, {"gain", "loud"}})).rfind("gain ", 0), 0u);
    EXPECT_EQ(h.fake.count("StartJob"), 0u);
}

TEST(McpScanTool, GainlessRadio) {
    v1::GetStateResponse both;
    radios(both);
    v1::GetStateResponse files;
    *files.add_devices() = device("dev_a", "", false);
    *files.add_devices() = device("dev_b", "b.cf32", false);
    const std::string none =
        "no radio here has a gain to set (file devices play their recordings as they were made); leave gain "
        "out";
    // A refusal needs both a gain and no radio that could take it. With no device named, {both,
    // "30"} passes because one radio has a gain element, while {files, "30"} is refused in the
    // plural wording. A named device is judged alone, and dev_a, which has no model, is called by
    // its id.
    struct Case {
        const v1::GetStateResponse* state;
        std::string device;
        std::string gain;
        std::optional<std::string> refusal;
    } cases[] = {
        {&files, "", "", std::nullopt},
        {&both, "", "30", std::nullopt},
        {&both, "dev_rtl", "auto", std::nullopt},
        {&both, "dev_file", "30",
         "demo.cf32 has no gain to set (a file device plays its recording as it was "
         "made); leave gain out"},
        {&files, "dev_a", "30",
         "dev_a has no gain to set (a file device plays its recording as it was made); leave gain out"},
        {&files, "", "30", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device + " " + c.gain);
        EXPECT_EQ(gainlessRadio(*c.state, c.device, c.gain), c.refusal);
    }
}

TEST(McpScanTool, TheFirstLineNamesTheBandOrTheEdges) {
    // Both ranges come to the same edges, 144 to 148 MHz. The first line differs only because "2m"
    // was given as a band name and the other as plain edges.
    struct Case {
        const char* range;
        uint64_t low, high;
        std::string first;
    } cases[] = {
        {"2m", 144'000'000, 148'000'000,
         "2 signals over the 2 m amateur band, 144.000 MHz to 148.000 MHz, floor -110 dBFS\n"},
        {"144M..148M", 144'000'000, 148'000'000,
         "2 signals over 144.000 MHz to 148.000 MHz, floor -110 dBFS\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        ScanHarness h;
        const Json r = h.scan({{"range", c.range}, {"dwell_ms", 400}});
        ASSERT_FALSE(r.value("isError", false)) << r.dump();
        const std::string text = firstText(r);
        // Adding 1 to the newline's position keeps the newline in the compared text. If there were
        // none, npos + 1 would wrap to 0 and compare an empty string, which fails.
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.first) << text;
        // The table by frequency, then the notes; the sweep's progress is left out.
        const size_t low = text.find("144.390 MHz");
        EXPECT_NE(low, std::string::npos) << text;
        EXPECT_LT(low, text.find("146.520 MHz")) << text;
        EXPECT_EQ(text.find("sweeping"), std::string::npos) << text;
        const auto starts = h.fake.jobStarts();
        // An ASSERT, because the next lines index starts[0].
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].scan().range().min_hz(), c.low);
        EXPECT_EQ(starts[0].scan().range().max_hz(), c.high);
        EXPECT_EQ(starts[0].scan().dwell_ms(), 400u);
        EXPECT_TRUE(starts[0].scan().once());
        EXPECT_FALSE(starts[0].scan().take_over());
        EXPECT_EQ(Json::parse(lastText(r))["detections"].size(), 2u);
    }
}

// A sweep right after this server's own tune goes ahead by itself and says so; without that touch
// it is sent as the agent asked.
TEST(McpScanTool, TheServersOwnGraceSetsTakeOver) {
    for (const bool touched : {true, false}) {
        SCOPED_TRACE(touched);
        ScanHarness h;
        h.fake.edit([](v1::GetStateResponse& s) {
            v1::Capture* c = s.add_captures();
            c->set_capture_id("cap_1");
            c->set_device_id("dev_rtl");
            // The capture was written to just now in both runs, so it looks in use either way.
            // What differs is whether this server is the one that touched it.
            c->mutable_activity()->set_last_interactive_write_ns(
                std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count());
        });
        // The touch has to be recorded before the scan, since it is what turns take_over on in the
        // request.
        if (touched) {
            h.mcp.server->touched("cap_1");
        }
        const Json r = h.scan({{"range", "144M..148M"}, {"device", "dev_rtl"}});
        ASSERT_FALSE(r.value("isError", false)) << r.dump();
        const auto starts = h.fake.jobStarts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].scan().take_over(), touched);
        EXPECT_EQ(starts[0].scan().device_id(), "dev_rtl");
        const std::string text = firstText(r);
        const std::string note = std::string(kGraceNote) + "\n";
        // Tests that the text ends with the note. The size check comes first because the
        // subtraction is unsigned and would wrap on a shorter text. The result is compared with
        // touched, so the untouched run also proves the note is absent.
        EXPECT_EQ(text.size() >= note.size() &&
                      text.compare(text.size() - note.size(), note.size(), note) == 0,
                  touched)
            << text;
    }
}

TEST(McpScanTool, MinSnrTrimsTheResultAndNamesTheWholeScan) {
    // The canned detections stand at 8 and 30 dB. A minimum of 20 drops the first and keeps one, 5
    // keeps both, and 0 trims nothing. The note appears only when something was dropped, and its
    // total of 2 counts the whole scan.
    struct Case {
        double minSNR;
        size_t kept;
        std::string note;
    } cases[] = {
        {20, 1, "1 detection under 20 dB left out of the result; corv://scans/scan_1 carries all 2.\n"},
        {5, 2, ""},
        {0, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minSNR);
        ScanHarness h;
        const Json r = h.scan({{"range", "144M..148M"}, {"min_snr", c.minSNR}});
        ASSERT_FALSE(r.value("isError", false)) << r.dump();
        const Json scan = Json::parse(lastText(r));
        ASSERT_EQ(scan["detections"].size(), c.kept);
        EXPECT_EQ(scan["scanId"], "scan_1");
        const std::string text = firstText(r);
        if (c.note.empty()) {
            EXPECT_EQ(text.find("left out of the result"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(c.note), std::string::npos) << text;
            // The dropped 8 dB detection must be gone from the prose table too, not only from the
            // JSON.
            EXPECT_EQ(text.find("146.520 MHz"), std::string::npos) << text;
        }
    }
}

TEST(McpScanTool, AnEmptySweepSaysWhyAndHowToLookAgain) {
    ScanHarness h;
    // Only the detections are cleared. The noise floor stays in the scan, which is why the
    // expected line still ends in -110 dBFS.
    h.found.clear_detections();
    const Json r = h.scan({{"range", "144M..148M"}});
    ASSERT_FALSE(r.value("isError", false)) << r.dump();
    EXPECT_EQ(
        firstText(r),
        "0 signals over 144.000 MHz to 148.000 MHz: nothing stood above the noise floor, floor -110 dBFS\n"
        "a longer look finds weaker signals: corv scan 144M..148M --dwell 1000\n");
}

TEST(McpScanTool, FailedSweepsReadInToolWords) {
    // The daemon's detail is the same in each case, so the error code alone picks the advice that
    // follows it.
    struct Case {
        std::string code;
        std::string text;
    } cases[] = {
        {"DEVICE_BUSY", "the radio is tuned by corv tune. take_over: true sweeps anyway, and hands the radio "
                        "back afterwards"},
        {"BLIND_SPOT", "the radio is tuned by corv tune. snapshot draws that span instead, DC spike and all"},
        {"NO_DEVICE",
         "the radio is tuned by corv tune. corv devices lists what is here and what it can tune"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ScanHarness h;
        h.endState = v1::FAILED;
        h.endCode = c.code;
        const Json r = h.scan({{"range", "144M..148M"}});
        EXPECT_TRUE(r.value("isError", false)) << r.dump();
        EXPECT_EQ(lastText(r), c.text);
    }
}

TEST(McpScanTool, ScanToolFailureRewritesOnlyTheTerminalAdvice) {
    // An exit error whose terminal advice is rewritten comes back without its exit code. One with
    // nothing to rewrite keeps it. A plain text error is left alone even when it holds the same
    // phrase, and had no exit code to keep.
    struct Case {
        Error in;
        std::string message;
        bool keepsExit;
    } cases[] = {
        {Error::exit(1, "busy. corv scan --take-over sweeps anyway, and hands it back"),
         "busy. take_over: true sweeps anyway, and hands it back", false},
        {Error::exit(1, "dc. corv spectrum draws that span instead, DC spike and all"),
         "dc. snapshot draws that span instead, DC spike and all", false},
        {Error::exit(1, "no radio [NO_DEVICE]"), "no radio [NO_DEVICE]", true},
        {Error::text("corv scan --take-over sweeps anyway"), "corv scan --take-over sweeps anyway", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Error out = scanToolFailure(c.in);
        EXPECT_EQ(out.message(), c.message);
        EXPECT_EQ(findExit(out) != nullptr, c.keepsExit);
    }
}

} // namespace
} // namespace corvane::tools::cli

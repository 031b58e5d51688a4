/*
 * Tests how recordings are listed, shown and deleted. The first tests call the formatting,
 * filtering and flag-checking functions on hand-built values. The fixture then runs whole commands
 * against a fake daemon holding two recordings whose ids share a long beginning, which gives the
 * prefix lookup something to confuse. Daemon refusals are staged by setting a hook on that fake,
 * and a shown manifest is a real file in a temporary directory that the fake points to. The last
 * test covers the yes-or-no question on its own.
 */
#include "TestApp.hpp"
#include "internal/cli/record/RecordingShow.hpp"
#include "internal/cli/record/RecordingsCommand.hpp"
#include "internal/cli/shell/Consent.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/records/RecordingCells.hpp"
#include "internal/cli/shell/records/RecordingLookup.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/tests/support/FakeServer.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::tools::cli {
namespace {

using namespace std::chrono_literals;
namespace v1 = corvane::v1;
namespace fs = std::filesystem;
using testing::runCorv;

TEST(RecordingCells, SizesLengthsAndDrops) {
    // The values sit on both sides of each change of unit. The unit is chosen before rounding, so
    // 1,048,575 bytes is still counted in KB and prints as 1024 KB, not 1.0 MB.
    const std::vector<std::pair<uint64_t, std::string>> sizes = {
        {0, "0 B"},          {1023, "1023 B"},          {1024, "1 KB"},         {1048575, "1024 KB"},
        {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.0 GB"},
    };
    for (const auto& [bytes, want] : sizes) {
        EXPECT_EQ(recordingSize(bytes), want) << bytes;
    }
    // Lengths arrive as text in milliseconds. Zero, negative, empty or partly numeric text gives a
    // dash, so "12x" is not read as 12.
    const std::vector<std::pair<std::string, std::string>> lengths = {
        {"20000", "20 s"}, {"125000", "2 min 5 s"}, {"0", "-"}, {"-5", "-"}, {"", "-"}, {"12x", "-"}};
    for (const auto& [ms, want] : lengths) {
        EXPECT_EQ(recordingLength(ms), want) << ms;
    }
    struct Drop {
        std::string gaps, ms, want;
    };
    // The number of gaps decides whether there is anything to say: zero, empty or unreadable gives
    // a dash whatever the time is. An unreadable time counts as 0 ms, because the gaps themselves
    // are still worth reporting.
    for (const Drop& d : std::vector<Drop>{{"1", "99", "99 ms in 1 gap"},
                                           {"3", "1500", "1.5 s in 3 gaps"},
                                           {"2", "junk", "0 ms in 2 gaps"},
                                           {"0", "1500", "-"},
                                           {"", "", "-"},
                                           {"x", "5", "-"}}) {
        EXPECT_EQ(droppedWords(d.gaps, d.ms), d.want) << d.gaps << " " << d.ms;
    }
    // Below 100 ms the amount is shown in whole milliseconds with the rest cut off, so 99.9 ms
    // prints as 99 ms. From 100 ms on it is shown in seconds with one decimal.
    EXPECT_EQ(droppedAmount(99900us), "99 ms");
    EXPECT_EQ(droppedAmount(100ms), "0.1 s");
}

TEST(RecordingShow, EndedByPhrases) {
    // Colour is switched on by hand, so the result does not depend on the terminal that runs the
    // test.
    ui::Style coloured = ui::plainStyle();
    coloured.color = true;
    coloured.profile = 1;
    struct Case {
        std::string word, text;
        // Names the Style method that should colour the phrase; null means that the phrase stays
        // plain.
        std::string (ui::Style::*ink)(std::string_view) const;
    };
    const std::vector<Case> cases = {
        {"error", "ended by error", &ui::Style::Err},
        {"store full", "ended by store full", &ui::Style::Err},
        {"restart", "ended by a daemon restart", &ui::Style::Warn},
        {"quiet", "ended by quiet", &ui::Style::Ok},
        {"channel ended", "ended by channel ended", &ui::Style::Ok},
        {"shutdown", "ended by shutdown", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(endedByPhrase(ui::plainStyle(), c.word), c.text);
        // The expected text is coloured with the same style, so the test pins which colour is
        // chosen without spelling out its escape codes.
        EXPECT_EQ(endedByPhrase(coloured, c.word), c.ink ? (coloured.*c.ink)(c.text) : c.text) << c.word;
    }
}

// Builds a recording as the daemon would list it, with the URI and the originating job made from
// the same id. Metadata values are text even where they hold numbers, so tests can also pass
// unreadable ones. The default of 2048 bytes prints as 2 KB.
v1::Resource recording(const std::string& job, int64_t createdNs, std::map<std::string, std::string> meta,
                       uint64_t bytes = 2048) {
    v1::Resource r;
    r.set_uri("corv://recordings/" + job);
    r.set_kind(v1::RECORDING);
    r.set_created_at_ns(createdNs);
    r.set_size_bytes(bytes);
    r.set_originating_job_id(job);
    for (auto& [k, v] : meta) {
        (*r.mutable_metadata())[k] = v;
    }
    return r;
}

TEST(RecordingShow, DeleteSummaryNamesTheRecording) {
    EXPECT_EQ(
        deleteSummary(recording(
            "job_A", 1,
            {{"frequency_hz", "446162500"}, {"mode", "nfm"}, {"duration_ms", "20000"}, {"parts", "1"}})),
        "446.1625 MHz nfm, 20 s in 1 part, 2 KB");
    // For an IQ recording the kind takes the place of the mode, even when a mode is present. The
    // missing duration becomes a dash.
    EXPECT_EQ(
        deleteSummary(recording(
            "job_B", 1, {{"frequency_hz", "446100000"}, {"kind", "iq"}, {"mode", "nfm"}, {"parts", "3"}})),
        "446.100 MHz IQ, - in 3 parts, 2 KB");
    // A frequency of 0 counts as unknown, so the job's id names the recording instead, and an
    // unreadable part count is shown as 0.
    EXPECT_EQ(deleteSummary(recording("job_C", 1, {{"frequency_hz", "0"}, {"parts", "x"}})),
              "job_C, - in 0 parts, 2 KB");
}

TEST(RecordingShow, CompactJSONKeepsStringsAndNumbersAsWritten) {
    // Parsing and writing the JSON again could turn 1e3 into another form of the same number, so
    // just the white space between tokens may go. The file name holds spaces and an escaped quote,
    // which must neither be removed nor end the string early.
    const std::string text =
        "{\n  \"sample_rate\": 48000.0,\n  \"file\": \"part 1 \\\" x.wav\",\n  \"gain\": 1e3,\n"
        "  \"list\": [ 1 , 2 ]\n}\n";
    EXPECT_EQ(compactJSON(text),
              "{\"sample_rate\":48000.0,\"file\":\"part 1 \\\" x.wav\",\"gain\":1e3,\"list\":[1,2]}");
}

TEST(Recordings, FlagsAreCheckedBeforeDialling) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {{"recordings", "--kind", "AUDIO"},
              "--kind \"AUDIO\" is not a kind of recording; audio and iq are the ones there are"},
             {{"recordings", "--freq", "1,5"}, "--freq "},
             {{"recordings", "--since", "1w"}, "--since \"1w\" is not a duration"},
             {{"recordings", "delete", "job_x"},
              "stdin is not a terminal, so nobody can confirm the delete. Run: corv recordings delete job_x "
              "--yes"},
         }) {
        // The socket does not exist, so a usage status proves that the flags were refused before
        // any attempt to connect. The delete row has no --yes and no terminal to ask on, which
        // makes it a usage error too.
        auto r = runCorv(c.args, {{"CORVANE_SOCKET", "/nonexistent/corvaned.sock"}});
        EXPECT_EQ(r.status, kExitUsage) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    RecordingsOptions o;
    // A preset's name works as a frequency, so noaa1 becomes 162.55 MHz. The second call reuses
    // the same options and must replace that value.
    ASSERT_FALSE(checkRecordingFlags("", "noaa1", "", o));
    EXPECT_EQ(o.freqHz, 162'550'000u);
    ASSERT_FALSE(checkRecordingFlags("iq", "446.1625", "", o));
    EXPECT_EQ(o.freqHz, 446'162'500u);
}

TEST(Recordings, AgeFirstThenLimit) {
    // The clock is a plain value in nanoseconds, so the ages are exact: 1 second, 30 minutes and 2
    // hours. A since of one hour drops just job_old.
    const int64_t now = 10'000'000'000'000;
    std::vector<v1::Resource> all = {recording("job_new", now - 1'000'000'000, {}),
                                     recording("job_mid", now - 1800'000'000'000, {}),
                                     recording("job_old", now - 7200'000'000'000, {})};
    RecordingsOptions o;
    o.since = 1h;
    o.limit = 5;
    auto kept = keepRecordings(all, o, now);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].originating_job_id(), "job_mid");
    // The limit takes recordings from the front of the list, so the newest one remains.
    o.limit = 1;
    kept = keepRecordings(all, o, now);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].originating_job_id(), "job_new");
    // Default options set neither an age nor a limit that would drop one of the three.
    o = {};
    EXPECT_EQ(keepRecordings(all, o, now).size(), 3u);
}

// The two ids are 30 characters long and agree in the first 27. A prefix of 29 is therefore
// incomplete and yet names one recording, while job_01J fits both.
const std::string kJobA = "job_01J8Z6R9TC7QK3W4M5N6P7Q8RA";
const std::string kJobB = "job_01J8Z6R9TC7QK3W4M5N6P7Q9RB";

class RecordingsFake : public ::testing::Test {
protected:
    // The first recording has its details filled in. The second has no known frequency and zero
    // gaps but a size of exactly 1 GB, for the cells that must stay empty and for the text about
    // freed space.
    void SetUp() override {
        fake.recordings({recording(kJobA, 1,
                                   {{"frequency_hz", "446162500"},
                                    {"kind", "audio"},
                                    {"mode", "nfm"},
                                    {"duration_ms", "20000"},
                                    {"parts", "1"}}),
                         recording(kJobB, 1, {{"frequency_hz", "0"}, {"gaps", "0"}}, 1073741824)});
    }
    // Runs a whole command against the fake's socket. NO_COLOR keeps escape codes out of the
    // output, so that it can be compared as plain text.
    testing::Run corv(std::vector<std::string> args) {
        args.push_back("--socket");
        args.push_back(fake.socketPath());
        return runCorv(args, {{"NO_COLOR", "1"}});
    }
    tools::testing::TuneFake fake;
};

TEST_F(RecordingsFake, ListFiltersAndCells) {
    auto all = corv({"recordings"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out.find("DROPPED"), std::string::npos) << all.out; // no row has a gap
    EXPECT_NE(all.out.find("446.1625 MHz"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("1.0 GB"), std::string::npos) << all.out;
    // The filter leaves out the second recording, whose frequency is 0.
    auto one = corv({"recordings", "--freq", "446.1625", "--json"});
    EXPECT_EQ(one.status, 0) << one.err;
    auto j = nlohmann::json::parse(one.out);
    ASSERT_EQ(j["resources"].size(), 1u);
    EXPECT_EQ(j["resources"][0]["originatingJobId"], kJobA);
    // Empties the fake for the rest of this test; the next test gets a new fixture with both
    // recordings again.
    fake.recordings({});
    auto none = corv({"recordings"});
    EXPECT_NE(none.out.find("(no recordings; corv record 146.52 --for 30s makes one)"), std::string::npos)
        << none.out;
}

TEST_F(RecordingsFake, ReferencesResolveByPrefixOrWholeID) {
    struct Case {
        std::string reference;
        std::string want; // "!" then the start of the message for a refusal
    };
    // The stop source is a temporary that goes away without a stop being requested, so the context
    // made from its token can never be cancelled.
    auto client = Dial(Context(std::stop_source().get_token()), fake.socketPath(), {});
    ASSERT_TRUE(client.ok()) << client.error().message();
    const Context ctx(std::stop_source().get_token());
    // A reference may be a beginning of an id or a full URI, whose part number is dropped here.
    // Upper and lower case differ, so JOB_01J finds nothing.
    for (const Case& c : std::vector<Case>{
             {kJobA.substr(0, 29), kJobA},
             {"corv://recordings/" + kJobB + "/3", kJobB},
             {"job_01J", "!job_01J names 2 recordings (" + kJobA + ", " + kJobB + "); give the whole id"},
             {"job_zzz", "!no recording called job_zzz; corv recordings lists them"},
             {"JOB_01J", "!no recording called JOB_01J"},
         }) {
        auto id = resolveRecordingID(ctx, **client, c.reference);
        if (c.want[0] == '!') {
            ASSERT_FALSE(id.ok()) << c.reference;
            EXPECT_EQ(findExit(id.error())->code, kExitUsage);
            // Finding the text at position 0 compares the beginning of the message, so a row may
            // leave out the words that follow.
            EXPECT_EQ(id.error().message().rfind(c.want.substr(1), 0), 0u) << id.error().message();
        } else {
            ASSERT_TRUE(id.ok()) << c.reference << ": " << id.error().message();
            EXPECT_EQ(*id, c.want);
        }
    }
    // A whole id is used without asking the daemon.
    const size_t lists = fake.count("ListResources");
    // The fake holds no recording with this id, yet it is accepted: a complete id is judged by its
    // form, and whether it exists is left to the call that uses it.
    auto whole = resolveRecordingID(ctx, **client, "job_01J8Z6R9TC7QK3W4M5N6P7Q8RZ");
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(fake.count("ListResources"), lists);
}

TEST_F(RecordingsFake, DeleteReportsWhatWasFreedAndRunningJobs) {
    // Because a whole id is not looked up first, the refusal comes from the delete itself. That
    // makes it status 1 with the daemon's code, and not a usage error.
    auto missing = corv({"recordings", "delete", "job_01J8Z6R9TC7QK3W4M5N6P7Q8RZ", "--yes"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(
                  "no recording called job_01J8Z6R9TC7QK3W4M5N6P7Q8RZ. corv recordings lists the ones"),
              std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("[JOB_NOT_FOUND]"), std::string::npos) << missing.err;

    // The daemon refuses to delete while the job runs. The command keeps that message and adds the
    // cancel command that would clear the way.
    fake.onDelete = [](grpc::ServerContext* ctx, const std::string& uri) -> std::optional<grpc::Status> {
        return tools::testing::daemonRefusal(ctx, "FAILED_PRECONDITION", "the recording's job is running",
                                             uri);
    };
    auto running = corv({"recordings", "delete", kJobA, "--yes"});
    EXPECT_EQ(running.status, 1);
    EXPECT_NE(running.err.find("the recording's job is running. Run: corv jobs cancel " + kJobA),
              std::string::npos)
        << running.err;
    EXPECT_NE(running.err.find("[FAILED_PRECONDITION]"), std::string::npos) << running.err;
    // Removing the hook gives the fake back its ordinary answer to a delete, which the next steps
    // need.
    fake.onDelete = nullptr;

    // The shortened id must be resolved before the delete, and the report names the full one. The
    // freed space comes from the recording's size, 1,073,741,824 bytes.
    auto gone = corv({"recordings", "delete", kJobB.substr(0, 29), "--yes"});
    EXPECT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(gone.err, "Deleted " + kJobB + ", 1.0 GB freed\n");
    EXPECT_EQ(fake.count("GetResource"), 0u); // --yes asks nothing
    // A URI with a part number is passed on whole, so the delete is for that part and not for the
    // entire recording.
    auto part = corv({"recordings", "delete", "corv://recordings/" + kJobA + "/2", "--yes"});
    EXPECT_EQ(fake.count("DeleteResource corv://recordings/" + kJobA + "/2"), 1u);
}

// Two sample rates are in play. The part's 960,000 samples at 48,000 per second make 20 s, but
// gaps are counted at the anchor's 960,000 per second. So the part's gap of 96,000 is 0.1 s, and
// the coverage gaps are 50 ms and 1 min. The model carries an escape character that must not reach
// the terminal.
const char* kManifest = R"({
  "job_id": "job_01J8Z6R9TC7QK3W4M5N6P7Q8RA", "kind": "audio", "frequency_hz": 446162500,
  "mode": "nfm", "sample_rate": 48000, "format": "wav",
  "started_at_ns": 1700000000000000000, "ended_by": "restart",
  "device": {"driver": "file", "model": "Demo\u001b[2J", "serial": "x"},
  "gate": {"kind": "squelch", "pre_roll_ms": 500, "hang_ms": 5000},
  "anchors": [{"capture_id": "cap_a", "host_time_ns": 1700000000000000000, "sample_rate": 960000, "from_sample": 0}],
  "parts": [
    {"part": 1, "file": "part.0001.wav", "start_sample": 0, "samples": 960000, "peak_dbfs": -3.25,
     "squelch_opens": 2, "gaps": [{"sample": 10, "samples": 96000}]}
  ],
  "coverage_gaps": [{"from_sample": 0, "to_sample": 48000, "reason": "samples dropped"},
           {"from_sample": 0, "to_sample": 57600000, "reason": "radio unplugged"}],
  "bytes": 1920044
})";

TEST_F(RecordingsFake, ShowPrintsTheManifest) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/corv-recording-show-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::ofstream(dir + "/recording.json") << kManifest;
    fake.recordingDir(dir);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Start times are printed in local time, so the zone is fixed to UTC before this run;
    // otherwise the expected clock times would depend on the machine.
    auto r = corv({"recordings", "show", kJobA});
    EXPECT_EQ(r.status, 0) << r.err;
    // The expected text is rounded from the manifest: 1,920,044 bytes is 1.83 MB and prints as 1.8
    // MB, and a peak of -3.25 prints as -3.2. The start, 1,700,000,000 seconds after the epoch, is
    // 22:13:20 on 14 November 2023.
    const std::vector<std::string> want = {
        "Recording 446.1625 MHz nfm audio, wav\n",
        "Holds     20 s of signal in 1 part, 1.8 MB of samples; 0.1 s in 1 gap dropped, the daemon falling "
        "behind",
        "Started   2023-11-14 22:13:20, ended by a daemon restart\n",
        "Gate      squelch, 500 ms pre-roll, 5 s hang, 2 transmissions\n",
        "\n" + dir + "\n\nPART",
        "22:13:20",
        "-3.2 dBFS",
        "0.1 s in 1 gap",
        "part.0001.wav",
        "2 gaps where nothing was recorded:\n  50 ms  samples dropped\n  1 min  radio unplugged\n",
    };
    for (const auto& w : want) {
        EXPECT_NE(r.out.find(w), std::string::npos) << w << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("Radio     Demo"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("CLIP"), std::string::npos) << r.out;
    // The hint goes to standard error, so redirected output holds the description alone.
    EXPECT_EQ(r.err, "Listen: corv play " + kJobA + "\n");

    auto json = corv({"recordings", "show", kJobA, "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    // The JSON form is the manifest's own text with the white space taken out, so numbers such as
    // -3.25 keep their written form and are not rounded as in the table.
    EXPECT_EQ(json.out, compactJSON(kManifest) + "\n");
    EXPECT_NE(json.out.find("\"peak_dbfs\":-3.25"), std::string::npos);

    // Opening the file again empties it first, so the broken text replaces the manifest. The error
    // must name the directory, so that the user can find the file.
    std::ofstream(dir + "/recording.json") << "{broken";
    auto broken = corv({"recordings", "show", kJobA});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("the recording's manifest could not be read (" + dir + "): "),
              std::string::npos)
        << broken.err;
    fs::remove_all(dir);
    ::unsetenv("TZ");
    ::tzset();
}

TEST(Consent, OnlyYesAgrees) {
    // Case and surrounding white space do not matter, and the final newline may be missing. Empty
    // input counts as no, so a closed stdin deletes nothing, and "yess" shows that the whole word
    // must match and not just its beginning.
    for (const auto& [input, agreed] : std::vector<std::pair<std::string, bool>>{{"y\n", true},
                                                                                 {" yes \n", true},
                                                                                 {"YES\n", true},
                                                                                 {"Y", true},
                                                                                 {"n\n", false},
                                                                                 {"no\n", false},
                                                                                 {"\n", false},
                                                                                 {"", false},
                                                                                 {"yess\n", false}}) {
        std::istringstream in(input);
        std::ostringstream err;
        App app;
        app.Stdin = &in;
        app.Stderr = &err;
        EXPECT_EQ(askConsent(app, "Delete it? [y/N] "), agreed) << input;
        // The question is written to standard error, which keeps it out of output that is piped
        // elsewhere.
        EXPECT_EQ(err.str().rfind("Delete it? [y/N] ", 0), 0u);
    }
}

} // namespace
} // namespace corvane::tools::cli

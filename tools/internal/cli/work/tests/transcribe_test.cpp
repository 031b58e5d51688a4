/*
 * Tests the transcribe verb from its wording up to whole runs against a fake daemon. The
 * TranscribeWords tests call the helpers directly, with no daemon: command text, consent
 * statement, decoder choice and anchors. The TranscribeFake fixture writes a recording manifest to
 * a temporary directory, serves it through the fake, and scripts the live records, the final query
 * and the job's end. Tests then compare the exit status and text with the calls the fake counted.
 * Those counts add up over a test, so a test with several runs compares against an earlier reading
 * or expects the running total.
 */
#include "TestApp.hpp"
#include "VerbHarness.hpp"
#include "WatchedLines.hpp"
#include "internal/cli/work/TranscribeCommand.hpp"
#include "pkg/corvane/tests/support/FakeServer.hpp"
#include "pkg/corvane/tests/support/TuneFakes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::tools::cli {
namespace {

using namespace std::chrono_literals;
namespace v1 = corvane::v1;
namespace fs = std::filesystem;
using testing::runCorv;

// The id of the recording being transcribed. The decode job that a run starts has its own id,
// job_101 for the first one, and records are filed under that one.
const std::string kJob = "job_01J8Z6R9TC7QK3W4M5N6P7Q8RA";

// A non-empty provider is what makes a decoder accept --model, and the hosts are what the consent
// statement names when no stored endpoint replaces them.
v1::DecoderManifest decoder(const std::string& name, v1::InputMode mode, const std::string& provider = "",
                            std::vector<std::string> hosts = {}, std::vector<std::string> aliases = {}) {
    v1::DecoderManifest d;
    d.set_name(name);
    d.mutable_input()->set_mode(mode);
    d.set_credential_provider(provider);
    for (const auto& h : hosts) {
        d.add_contacts_hosts(h);
    }
    for (const auto& a : aliases) {
        d.add_aliases(a);
    }
    return d;
}

// The order and overlap matter. Two speech decoders share the alias transcribe, and a continuous
// decoder has it as its exact name, so a lookup that tried aliases first would give a different
// answer.
v1::ListDecodersResponse decoderList() {
    v1::ListDecodersResponse r;
    *r.add_decoders() = decoder("aprs", v1::CONTINUOUS, "", {}, {"packet"});
    *r.add_decoders() = decoder("speech-scripted", v1::SEGMENTED, "", {}, {"words", "transcribe"});
    *r.add_decoders() = decoder("speech", v1::SEGMENTED, "openai", {"api.openai.com"}, {"transcribe"});
    *r.add_decoders() = decoder("transcribe", v1::CONTINUOUS);
    return r;
}

TEST(TranscribeWords, GatedRecordCommandAndCounts) {
    const ui::Style plain;
    // Hertz become megahertz with trailing zeros dropped: 146520000 gives 146.52, and 7000000
    // gives 7 with no dangling point. A single hertz must survive, so 145000001 keeps all six
    // decimals.
    for (const auto& [hz, want] : std::vector<std::pair<uint64_t, std::string>>{
             {146'520'000, "corv record 146.52 --gate squelch"},
             {446'162'500, "corv record 446.1625 --gate squelch"},
             {7'000'000, "corv record 7 --gate squelch"},
             {145'000'001, "corv record 145.000001 --gate squelch"}}) {
        RecordingManifest m;
        m.FrequencyHz = hz;
        EXPECT_EQ(gatedRecordCommand(plain, m), want);
    }
    // Only 1 takes the singular; 0 is plural.
    EXPECT_EQ(recordCount(0), "0 records");
    EXPECT_EQ(recordCount(1), "1 record");
    EXPECT_EQ(recordCount(12), "12 records");
}

TEST(TranscribeWords, Statement) {
    struct Case {
        std::string lead;
        int parts;
        std::chrono::nanoseconds open;
        std::vector<std::string> hosts;
        std::string model;
        std::string want;
    };
    // Minutes are rounded to one decimal: 18s is 0.3, 150s is 2.5 and 1ms shows as 0.0. A chosen
    // model adds a clause saying that the setting outlasts this job. The last case keeps a
    // provider but lists no hosts, and the text then says the audio stays on this computer, so the
    // wording follows the hosts and not the provider.
    const std::vector<Case> cases = {
        {"Transcribing", 1, 18s, {"api.openai.com"}, "",
         "Transcribing 1 part, 0.3 min of squelch-open audio from 446.1625 MHz nfm, with speech (sends the audio "
         "to api.openai.com)"},
        {"Transcribe", 3, 150s, {"a.example", "b.example"}, "whisper-1",
         "Transcribe 3 parts, 2.5 min of squelch-open audio from 446.1625 MHz nfm, with speech, model whisper-1 "
         "(sends the audio to a.example, b.example); the speech model is set to whisper-1 for this and later "
         "jobs"},
        {"Transcribe", 2, 1ms, {}, "",
         "Transcribe 2 parts, 0.0 min of squelch-open audio from 446.1625 MHz nfm, with speech (on this "
         "computer; no audio leaves it)"},
    };
    for (const Case& c : cases) {
        TranscribeRun run;
        run.manifest.FrequencyHz = 446'162'500;
        run.manifest.Mode = "nfm";
        // Only the number of parts matters to the statement, so default ones will do.
        run.manifest.Parts.resize(static_cast<size_t>(c.parts));
        run.decoder = decoder("speech", v1::SEGMENTED, "openai", c.hosts);
        EXPECT_EQ(transcribeStatement(c.lead, run, c.open, c.model), c.want);
    }
}

TEST(TranscribeWords, DecoderChoice) {
    const ui::Style plain;
    struct Case {
        std::string engine, model;
        std::string want;   // the chosen name, or the error's text
        int status = 0;     // 0: chosen; else the ExitError's code (1 for a friendly error)
    };
    const std::vector<Case> cases = {
        {"speech", "", "speech"},
        // An exact name beats an alias, whatever the order; of aliases the daemon's first wins.
        {"transcribe", "", "--engine transcribe decodes a continuous stream, not overs; transcribe runs a "
                           "speech decoder such as speech",
         2},
        {"words", "", "speech-scripted"},
        {"packet", "", "--engine packet decodes a continuous stream, not overs; transcribe runs a speech "
                       "decoder such as speech",
         2},
        {"nosuch", "", "there is no decoder called \"nosuch\". corv decoders lists the ones installed", 1},
        {"speech", "whisper-1", "speech"},
        {"words", "m", "--model needs a decoder that calls a provider; speech-scripted calls none, so there is "
                       "no model to choose",
         2},
    };
    // One column holds both outcomes: with status 0 it is the chosen decoder's name, otherwise the
    // full error text.
    for (const Case& c : cases) {
        auto got = pickSpeechDecoder(plain, decoderList(), c.engine, c.model);
        if (c.status == 0) {
            ASSERT_TRUE(got.ok()) << c.engine << ": " << got.error().message();
            EXPECT_EQ(got->name(), c.want);
            continue;
        }
        ASSERT_FALSE(got.ok()) << c.engine;
        EXPECT_EQ(got.error().message(), c.want);
        // An error without an ExitError inside counts as status 1. That separates an unknown
        // decoder, which is 1, from a wrong combination of flags, which is 2.
        const auto* exit = got.error().find<ExitError>();
        EXPECT_EQ(exit != nullptr ? exit->code : 1, c.status) << c.engine;
    }
}

TEST(TranscribeWords, AnchorsKeepTheManifestsOrder) {
    RecordingManifest m;
    // The second anchor has a far earlier host time than the first, so sorting by time would swap
    // them and fail the checks below. The trailing values are the drift and the first sample the
    // anchor applies to.
    m.Anchors = {{"cap_a", 1'700'000'000'000'000'000, 960'000, 1.5, 0}, {"cap_b", 5, 48'000, 0, 9600}};
    const auto a = manifestAnchors(m);
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[0].anchor().capture_id(), "cap_a");
    EXPECT_EQ(a[0].anchor().host_time_ns(), 1'700'000'000'000'000'000);
    EXPECT_EQ(a[0].anchor().sample_rate(), 960'000u);
    EXPECT_EQ(a[0].anchor().drift_ppm(), 1.5);
    EXPECT_EQ(a[1].from_sample(), 9600u);
}

// The two arguments are what the refusals turn on: the kind decides whether there is audio to
// decode, and the squelch-open time whether there is speech to cut. The part holds 960000 samples
// at 48000 a second, which is 20 seconds. The anchor's rate of 960000 is the capture's own and is
// the one used to date records.
std::string manifestText(const std::string& kind, int squelchOpenMs) {
    return R"({"job_id": ")" + kJob + R"(", "kind": ")" + kind +
           R"(", "frequency_hz": 446162500, "mode": "nfm", "sample_rate": 48000, "format": "wav",
  "gate": {"kind": "squelch", "pre_roll_ms": 500, "hang_ms": 1000},
  "anchors": [{"capture_id": "cap_a", "host_time_ns": 1700000000000000000, "sample_rate": 960000, "from_sample": 0}],
  "parts": [{"part": 1, "file": "part.0001.wav", "start_sample": 0, "samples": 960000, "squelch_opens": 2,
             "squelch_open_ms": )" +
           std::to_string(squelchOpenMs) + "}]}";
}

v1::DecodeRecord speechRecord(uint64_t seq, const std::string& text) {
    v1::DecodeRecord r;
    r.set_protocol("speech");
    r.set_seq(seq);
    r.set_job_id("job_101");
    r.set_kind("over");
    r.mutable_time()->set_capture_id("cap_a");
    // The anchor's sample rate is also 960000, so each record falls exactly as many seconds after
    // the anchor as its sequence number.
    r.mutable_time()->set_sample_index(960'000 * seq);
    r.set_clip_uri("corv://recordings/" + kJob + "/1");
    r.set_over(static_cast<uint32_t>(seq));
    (*r.mutable_fields())["text"].set_text(text);
    return r;
}

// A recording directory on disk behind the fake's recordings, with its decoders and records.
class TranscribeFake : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/corv-transcribe-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The default is a recording that can be transcribed; tests that need a refusal overwrite
        // the file. Times are printed in local time, so the zone is then fixed to UTC, with tzset
        // making the C library read it again.
        manifest("audio", 18000);
        fake.recordingDir(dir);
        fake.decoders(decoderList());
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        fs::remove_all(dir);
        ::unsetenv("TZ");
        ::tzset();
    }
    void manifest(const std::string& kind, int openMs) {
        // The stream is a temporary, so the file is closed and complete when the statement ends.
        // Opening it truncates, which lets a test replace the manifest between runs.
        std::ofstream(dir + "/recording.json") << manifestText(kind, openMs);
    }
    // Records 1 and 2 arrive live; the final query holds 2 again and 3.
    void feed() {
        // The overlap at record 2 and the query's descending order are deliberate inputs: corv has
        // to drop the repeat and still print 1, 2, 3.
        fake.recordFeed({speechRecord(1, "CQ CQ"), speechRecord(2, "this is N0CALL")});
        fake.onQueryRecords = [](const v1::RecordQuery&) {
            v1::RecordPage p;
            *p.add_records() = speechRecord(3, "seventy-three");
            *p.add_records() = speechRecord(2, "this is N0CALL");
            return p;
        };
    }
    // The job ends as given the first time corv asks after it started.
    void endWith(v1::JobState state, const std::string& detail = "", const std::string& code = "") {
        // The arguments are captured by value because the handler runs long after this call has
        // returned. Calling endWith again replaces the handler, so each case can set its own
        // ending.
        fake.onGetJob = [state, detail, code](grpc::ServerContext*, v1::Job& j) -> std::optional<grpc::Status> {
            j.set_state(state);
            j.set_status_detail(detail);
            // A job without a code leaves the error unset, and the message is then expected to
            // carry no bracketed code.
            if (!code.empty()) {
                j.mutable_error()->set_code(code);
            }
            return std::nullopt;
        };
    }
    // Colour is switched off so that the tests can compare whole sentences. The socket goes last,
    // after whatever flags the test gives.
    testing::Run corv(std::vector<std::string> args) {
        args.push_back("--socket");
        args.push_back(fake.socketPath());
        return runCorv(args, {{"NO_COLOR", "1"}});
    }
    std::string dir;
    tools::testing::TuneFake fake;
};

TEST_F(TranscribeFake, RefusalsBeforeAnythingIsSent) {
    struct Case {
        std::string kind;
        int openMs;
        std::vector<std::string> args;
        int status;
        std::string err;       // part of standard error
        bool decodersListed;   // ListDecoders was called
    };
    // The first two cases are settled by the manifest alone, so the daemon is not even asked for
    // its decoders. The others need that list, either to name the hosts or to judge the engine and
    // model. The last one also gives the recording as a URI instead of a bare id.
    const std::vector<Case> cases = {
        {"iq", 18000, {kJob, "--yes"}, 1,
         "corv: " + kJob + " is an IQ recording, and speech is decoded from audio. corv record 446.1625 --gate "
                           "squelch makes an audio one\n",
         false},
        {"audio", 0, {kJob, "--yes"}, 1,
         "corv: " + kJob + " lists no squelch openings, so there is nothing to transcribe: speech is cut at the "
                           "squelch, and only a gated recording records where it opened. corv record 446.1625 "
                           "--gate squelch makes one\n",
         false},
        // From a pipe without --yes: the statement, then the refusal.
        {"audio", 18000, {kJob}, 2,
         "Transcribe 1 part, 0.3 min of squelch-open audio from 446.1625 MHz nfm, with speech (sends the audio "
         "to api.openai.com).\ncorv: stdin is not a terminal, so nobody can confirm sending the audio. Run: corv "
         "transcribe " +
             kJob + " --yes\n",
         true},
        {"audio", 18000, {kJob, "--engine", "aprs", "--yes"}, 2, "--engine aprs decodes a continuous stream", true},
        {"audio", 18000, {"corv://recordings/" + kJob, "--engine", "words", "--model", "m", "--yes"}, 2,
         "--model needs a decoder that calls a provider; speech-scripted calls none", true},
    };
    for (const Case& c : cases) {
        manifest(c.kind, c.openMs);
        // One fake serves all the cases and its counter keeps growing, so each case looks for an
        // increase over this reading.
        const size_t listed = fake.count("ListDecoders");
        std::vector<std::string> args{"transcribe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = corv(args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(fake.count("ListDecoders") > listed, c.decodersListed) << r.err;
    }
    // Checked once after the loop, this covers every case above: no refusal may start a job or
    // change the stored model.
    EXPECT_EQ(fake.count("StartJob"), 0u);
    EXPECT_EQ(fake.count("SetFeatureModel"), 0u);

    fake.recordingDir("");
    auto missing = corv({"transcribe", kJob, "--yes"});
    // A recording that cannot be found is an ordinary failure with status 1, not a usage error.
    // The message names the command that lists recordings and still shows the daemon's code.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no recording called " + kJob + ". corv recordings lists the ones the daemon has"),
              std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("[JOB_NOT_FOUND]"), std::string::npos) << missing.err;
}

TEST_F(TranscribeFake, EachRecordOnceThenTheSummary) {
    feed();
    endWith(v1::COMPLETED, "transcribed 3 overs");
    auto r = corv({"transcribe", kJob, "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto starts = fake.jobStarts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].decode().decoder(), "speech");
    EXPECT_EQ(starts[0].decode().source_uri(), "corv://recordings/" + kJob);
    EXPECT_TRUE(starts[0].decode().keep());
    // The job reads from the recording's URI, so no frequency goes with it.
    EXPECT_EQ(starts[0].decode().frequency_hz(), 0u);
    const auto subs = fake.subscriptions();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].job_id(), "job_101");
    // Presence is tested and not the value, because a starting sequence number of zero would look
    // the same as one never set.
    EXPECT_TRUE(subs[0].has_since_seq());
    // One query after the live feed fetches whatever the subscription did not deliver; here that
    // is record 3.
    ASSERT_EQ(fake.queries().size(), 1u);
    EXPECT_EQ(fake.queries()[0].job_id(), "job_101");

    // Three lines, each once, in seq order whichever way they came; dated by the manifest's anchor.
    std::vector<std::string> lines;
    std::istringstream out(r.out);
    for (std::string l; std::getline(out, l);) {
        lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // The anchor's host time is 1700000000 seconds, 22:13:20 UTC. Record 1 lies one second of
    // samples later and so starts with 22:13:21, and record 3 with 22:13:23. Searching backwards
    // from position 0 is a test that the line begins with the text.
    EXPECT_EQ(lines[0].rfind("22:13:21", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("CQ CQ"), std::string::npos);
    EXPECT_NE(lines[1].find("this is N0CALL"), std::string::npos);
    EXPECT_NE(lines[2].find("seventy-three"), std::string::npos);
    EXPECT_EQ(lines[2].rfind("22:13:23", 0), 0u) << lines[2];
    EXPECT_EQ(r.err.rfind("Transcribing 1 part, 0.3 min of squelch-open audio from 446.1625 MHz nfm, with speech "
                          "(sends the audio to api.openai.com).\n",
                          0),
              0u)
        << r.err;
    const std::string closing = "Transcribed 3 records, kept as corv://records/job_101\nNext: corv records "
                                "--protocol speech --job-id job_101\n";
    // Without this guard a short output would make the subtraction below wrap around, and substr
    // would throw instead of giving a readable failure.
    ASSERT_GE(r.err.size(), closing.size());
    EXPECT_EQ(r.err.substr(r.err.size() - closing.size()), closing) << r.err;

    // --json: one DecodeRecord a line on standard output and nothing else there.
    auto json = corv({"transcribe", kJob, "--yes", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::istringstream jout(json.out);
    std::vector<uint64_t> seqs;
    for (std::string l; std::getline(jout, l);) {
        const auto j = nlohmann::json::parse(l);
        // Protobuf's JSON form writes 64-bit integers as strings, so seq is read as text and then
        // converted.
        seqs.push_back(std::stoull(j.at("seq").get<std::string>()));
        EXPECT_EQ(j.at("protocol"), "speech");
    }
    EXPECT_EQ(seqs, (std::vector<uint64_t>{1, 2, 3})) << json.out;
    EXPECT_NE(json.err.find("Transcribed 3 records"), std::string::npos);
}

TEST_F(TranscribeFake, EndsOfAJobThatDidNotFinish) {
    struct Case {
        v1::JobState state;
        std::string detail, code;
        std::string err;
    };
    // A failed job reports the daemon's own detail, with the code in brackets only when there is
    // one. A cancelled job gets corv's own sentence and a command to read what was kept. The
    // expected text stops at job_ so that it does not depend on the number this run's job was
    // given.
    const std::vector<Case> cases = {
        {v1::FAILED, "the provider refused the key", "CREDENTIAL_REJECTED",
         "corv: the provider refused the key [CREDENTIAL_REJECTED]\n"},
        {v1::FAILED, "the recording could not be read", "", "corv: the recording could not be read\n"},
        {v1::CANCELLED, "cancelled", "",
         "corv: the transcription was cancelled before it finished; 3 records kept. Read them with: corv records "
         "--protocol speech --job-id job_"},
    };
    feed();
    for (const Case& c : cases) {
        endWith(c.state, c.detail, c.code);
        auto r = corv({"transcribe", kJob, "--yes"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The opening line says Transcribing, which does not contain this word, so only the
        // success summary could match.
        EXPECT_EQ(r.err.find("Transcribed"), std::string::npos) << r.err;
    }
}

TEST_F(TranscribeFake, ARefusedJobPutsTheModelBack) {
    // This is the state to be restored. It is kept in a local so that the write that puts it back
    // can be compared with it field for field.
    v1::AIState before;
    auto* f = before.add_features();
    f->set_feature("speech");
    f->set_provider("openai");
    f->set_model("whisper-1");
    fake.aiState(before);
    // The refusal comes when the job starts, after the new model has already been stored. That is
    // the moment at which corv has something to undo.
    fake.onStartJob = [](grpc::ServerContext* ctx, const v1::StartJobRequest&, v1::Job&) -> std::optional<grpc::Status> {
        return tools::testing::daemonRefusal(ctx, "CREDENTIAL_MISSING", "no key is stored for openai");
    };
    auto r = corv({"transcribe", kJob, "--yes", "--model", "gpt-4o-transcribe"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("no key is stored for openai"), std::string::npos) << r.err;
    const auto writes = fake.modelWrites();
    // The first write sets the requested model and the second restores the old one. Comparing the
    // debug text covers the whole message, so a restore that lost the provider would fail too.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].model(), "gpt-4o-transcribe");
    EXPECT_EQ(writes[0].provider(), "openai");
    EXPECT_EQ(writes[1].DebugString(), before.features(0).DebugString());
    ASSERT_EQ(fake.aiState().features_size(), 1);
    EXPECT_EQ(fake.aiState().features(0).DebugString(), before.features(0).DebugString());

    // A restore the daemon refuses names the command that puts it back.
    fake.onSetFeatureModel = [](grpc::ServerContext* ctx, const v1::FeatureModel& m) -> std::optional<grpc::Status> {
        // Only the old model is refused, so setting the new one still works and the failure hits
        // the restore alone.
        if (m.model() == "whisper-1") {
            return tools::testing::daemonRefusal(ctx, "UNAVAILABLE", "the store is read-only");
        }
        return std::nullopt;
    };
    auto stuck = corv({"transcribe", kJob, "--yes", "--model", "gpt-4o-transcribe"});
    EXPECT_EQ(stuck.status, 1);
    EXPECT_NE(stuck.err.find("the speech model is still gpt-4o-transcribe: corv ai use speech openai whisper-1 "
                             "puts it back\n"),
              std::string::npos)
        << stuck.err;

    // Without a model nothing is set, and the state is read once, for the consent.
    fake.onSetFeatureModel = nullptr;
    const size_t reads = fake.count("GetAIState");
    (void)corv({"transcribe", kJob, "--yes"});
    EXPECT_EQ(fake.count("GetAIState"), reads + 1);
    // Two runs with a model made two writes each, and the refused restore is counted among them.
    // The run without a model must leave the total at 4.
    EXPECT_EQ(fake.modelWrites().size(), 4u);
}

// The consent names where the audio will go: the endpoint stored with the key the decoder uses,
// else the hosts its manifest declares. Another provider's endpoint changes nothing.
TEST_F(TranscribeFake, TheConsentNamesTheKeysEndpoint) {
    struct Key {
        std::string provider, endpoint;
    };
    struct Case {
        std::vector<Key> keys;
        std::string where;
    };
    // An empty endpoint falls back to the manifest's host. The case with two keys lists the other
    // provider first, so taking the first key instead of the matching one would show the wrong
    // address.
    const std::vector<Case> cases = {
        {{}, "sends the audio to api.openai.com"},
        {{{"openai", ""}}, "sends the audio to api.openai.com"},
        {{{"openai", "http://10.0.0.5:8000/v1"}}, "sends the audio to http://10.0.0.5:8000/v1"},
        {{{"local", "http://127.0.0.1:9000/v1"}, {"openai", "https://proxy.example/v1"}},
         "sends the audio to https://proxy.example/v1"},
        {{{"local", "http://127.0.0.1:9000/v1"}}, "sends the audio to api.openai.com"},
    };
    feed();
    for (const Case& c : cases) {
        // A fresh state for each case keeps the keys of the previous one from carrying over.
        v1::AIState state;
        for (const Key& k : c.keys) {
            auto* key = state.add_credentials();
            key->set_provider(k.provider);
            key->set_endpoint(k.endpoint);
        }
        fake.aiState(state);
        endWith(v1::COMPLETED);
        auto r = corv({"transcribe", kJob, "--yes"});
        // The closing bracket and full stop are part of the match, so a stored endpoint must
        // replace the declared host and not be listed beside it.
        EXPECT_NE(r.err.find("with speech (" + c.where + ").\n"), std::string::npos) << c.where << "\n" << r.err;
    }
}

using tools::testing::noFixture;

TEST_F(TranscribeFake, DeclinedOrInterrupted) {
    {
        // Both halves call runTranscribe directly with their own harness and its fake; only the
        // recording directory comes from the fixture. This one needs a standard input that claims
        // to be a terminal, or corv would refuse instead of asking.
        tools::testing::VerbHarness h(noFixture);
        h.fake.recordingDir(dir);
        h.fake.decoders(decoderList());
        std::istringstream answer("n\n");
        h.app.Stdin = &answer;
        h.app.IsInTTY = [] { return true; };
        auto& vs = h.begin();
        TranscribeOptions o;
        o.ref = kJob;
        // Declining is a normal outcome and returns no error.
        ASSERT_FALSE(runTranscribe(h.ctx, vs, o));
        EXPECT_NE(h.err.str().find("with speech (sends the audio to api.openai.com)? [y/N] "), std::string::npos)
            << h.err.str();
        EXPECT_NE(h.err.str().find("Nothing was sent; " + kJob + " is as it was.\n"), std::string::npos);
        EXPECT_EQ(h.fake.count("StartJob"), 0u);
    }
    {
        tools::testing::VerbHarness h(noFixture);
        h.fake.recordingDir(dir);
        h.fake.decoders(decoderList());
        h.fake.recordFeed({speechRecord(1, "CQ CQ")});
        tools::testing::WatchedLines lines;
        std::ostream out(&lines);
        h.app.Stdout = &out;
        auto& vs = h.begin();
        TranscribeOptions o;
        o.ref = kJob;
        o.yes = true;
        // runTranscribe blocks while it follows the job, and nothing in this fake's script ends
        // that job, so the stop must come from another thread. Waiting for the first line makes
        // sure the job is being followed and one record is counted. The thread uses lines and h by
        // reference; both are declared before it and so outlive it.
        std::jthread stopper([&] {
            lines.waitFor("CQ CQ"); // following the job
            h.stop.request_stop();
        });
        ASSERT_FALSE(runTranscribe(h.ctx, vs, o));
        stopper.join();
        // An interrupt cancels the job once, keeps what has arrived and returns without an error.
        // The message uses the singular for one record.
        EXPECT_EQ(h.fake.count("CancelJob job_101"), 1u);
        EXPECT_NE(h.err.str().find("Stopped; 1 record kept: corv records --protocol speech --job-id job_101\n"),
                  std::string::npos)
            << h.err.str();
    }
}

} // namespace
} // namespace corvane::tools::cli

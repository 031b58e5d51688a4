/*
 * Drives the speech side of a session against a fake daemon: loading what was said in recordings,
 * finding the speech decoder, and asking for, starting and following transcriptions. The fixture
 * puts the daemon, recordings and jobs straight into the session, calls one of its methods, then
 * runs the harness queue until the answers have landed. Results are read from the session's fields
 * and the speech log, and from the requests the fake recorded. Checks made before the queue runs
 * see a load still in flight, so their place in a test matters.
 */
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "SessionHarness.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::OpenSession;
using testing::SessionHarness;

v1::DecodeRecord saidRecord(const std::string& recording, int64_t over, const std::string& text) {
    v1::DecodeRecord r;
    r.set_protocol("speech");
    r.set_job_id("job_t");
    r.set_record_id("rec_" + recording + "_" + std::to_string(over));
    r.set_clip_uri("corv://recordings/" + recording + "/1");
    r.set_over(over);
    (*r.mutable_fields())["text"].set_text(text);
    return r;
}

// The job's own id and the recording it transcribes are separate: the recording appears only in
// the source URI.
v1::Job transcription(const std::string& id, const std::string& recording, v1::JobState state,
                      const std::string& detail = "") {
    v1::Job j;
    j.set_job_id(id);
    j.set_state(state);
    j.set_status_detail(detail);
    j.mutable_decode()->set_decoder("speech");
    j.mutable_decode()->set_source_uri("corv://recordings/" + recording);
    return j;
}

// The member order matters: s refers to a session opened from h, so h must be built first. The
// destructor stops the session while the fake and the harness still exist.
struct SpeechTest : ::testing::Test {
    tools::testing::TuneFake fake;
    SessionHarness h;
    OpenSession& s = h.open();

    SpeechTest() {
        // Setting the connection directly lets these tests run without start(). Of the ids used
        // below, job_x and job_unlisted are left out of this list on purpose.
        s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        s.setRecordings({testing::recording("job_a", 446'006'250), testing::recording("job_b", 446'006'250),
                         testing::recording("job_c", 145'500'000)});
    }
    ~SpeechTest() override { s.stop(); }
    // A failed ASSERT in a helper returns from the helper alone, so the test carries on and its
    // later checks may fail as well.
    void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(h.runQueuedUntil(done)); }
    // Both conditions are needed: no recording may still be marked as loading, and no query may
    // still be running.
    void settled() {
        waitFor([&] { return s.fields().speechLoads.empty() && s.fields().speechQueriesRunning == 0; });
    }
    // Swaps the whole job list and keeps the rest of the mirrored state, so a test must list again
    // the jobs that should remain.
    void jobs(const std::vector<v1::Job>& list) {
        MirrorState m = s.fields().state;
        m.jobs = SharedList<v1::Job>(list.begin(), list.end());
        s.store(Field::state, s.f_.state, m);
    }
    // A decoder that sends the audio to a provider, and the manifest of job_a with one over.
    void readyToTranscribe() {
        // The decoder is named "speech" and needs a credential for its provider. The manifest
        // gives job_a one part with one squelch opening, and whisper-1 is the model already
        // chosen.
        v1::DecoderManifest d;
        d.set_name("speech");
        d.set_credential_provider("openai");
        s.f_.speechDecoder = d;
        RecordingPart p;
        p.part = 1;
        p.squelchOpens = 1;
        s.f_.manifests["job_a"] = testing::manifestOf("job_a", {p});
        v1::FeatureModel was;
        was.set_feature("speech");
        was.set_provider("openai");
        was.set_model("whisper-1");
        MirrorState m = s.fields().state;
        *m.ai.add_features() = was;
        s.store(Field::state, s.f_.state, m);
    }
    std::vector<std::string> speechLog() const { return h.log->linesOf("speech"); }
};

TEST_F(SpeechTest, OneQueryLoadsTheRecordingsThatNeedItAndLandsTheirLines) {
    fake.onQueryRecords = [](const v1::RecordQuery&) {
        v1::RecordPage page;
        *page.add_records() = saidRecord("job_a", 1, "CQ CQ");
        *page.add_records() = saidRecord("job_a", 2, "QSL");
        *page.add_records() = saidRecord("job_x", 1, "not asked for");
        return page;
    };
    // Of the four ids asked for, job_c is marked as failed and job_unlisted is not among the
    // recordings, which leaves two loads. Both go out in a single query.
    s.f_.failedSpeech = {"job_c"};
    s.loadSpeech(std::vector<std::string>{"job_a", "job_b", "job_c", "job_unlisted"});
    EXPECT_EQ(s.fields().speechLoads.size(), 2u) << "listed, not failed";
    settled();
    ASSERT_EQ(fake.queries().size(), 1u);
    EXPECT_EQ(fake.queries()[0].protocol(), "speech");
    EXPECT_EQ(s.fields().speechLines.at("job_a").size(), 2u);
    // An empty entry and a missing one differ: job_b was read and holds no speech, while job_c was
    // not read at all.
    EXPECT_TRUE(s.fields().speechLines.at("job_b").empty()) << "loaded, nothing said";
    EXPECT_FALSE(s.fields().speechLines.contains("job_c"));
    EXPECT_TRUE(s.fields().speechTruncated.empty());
    // The log counts the records on the page, 3 with the one for job_x, although just 2 lines
    // landed.
    EXPECT_EQ(speechLog().back(), "3 speech records for 2 recordings");
    ASSERT_NE(s.speech("job_a"), nullptr);
    EXPECT_EQ(s.speech("job_a")->all.size(), 2u);
    EXPECT_EQ(s.speech("job_c"), nullptr);

    // The same page again changes nothing a view sees.
    h.settle();
    s.loadSpeech("job_a");
    settled();
    // The settle before the reload has already taken the earlier changes, so the sets seen here
    // come from the reload alone.
    for (const FieldSet& f : h.settle()) {
        EXPECT_FALSE(f.contains(Field::speechLines));
    }
    EXPECT_TRUE(s.fields().speechCache.contains("job_a")) << "the prepared speech stays";
}

TEST_F(SpeechTest, AskingDuringALoadLoadsOnceMoreAfterItLands) {
    s.loadSpeech("job_a");
    s.loadSpeech("job_a");
    s.loadSpeech("job_a");
    // The first call starts a query. The second and third find it running and leave one mark
    // between them, so two queries are sent in all, not three.
    EXPECT_EQ(s.fields().staleSpeech, std::set<std::string>{"job_a"});
    settled();
    EXPECT_EQ(fake.queries().size(), 2u);
    EXPECT_TRUE(s.fields().staleSpeech.empty());

    // An answer whose token was replaced lands nothing.
    s.f_.speechLoads["job_b"] = 99;
    v1::RecordPage page;
    *page.add_records() = saidRecord("job_b", 1, "late");
    // The load of job_b carries token 99, so an answer for token 98 belongs to a load that has
    // been replaced. It must neither store its line nor clear the newer load's token.
    s.landSpeech(page, {"job_b"}, 98);
    EXPECT_FALSE(s.fields().speechLines.contains("job_b"));
    EXPECT_EQ(s.fields().speechLoads.at("job_b"), 99u);
}

TEST_F(SpeechTest, ATruncatedPageMarksEveryRecordingOfItsQuery) {
    fake.onQueryRecords = [](const v1::RecordQuery&) {
        v1::RecordPage page;
        *page.add_records() = saidRecord("job_a", 1, "CQ");
        page.set_truncated(true);
        return page;
    };
    s.loadSpeech(std::vector<std::string>{"job_a", "job_b"});
    settled();
    // The page holds a line of job_a alone, yet job_b is marked too: after a cut, the absence of
    // its lines does not prove that nothing was said.
    EXPECT_EQ(s.fields().speechTruncated, (std::set<std::string>{"job_a", "job_b"}));
    EXPECT_EQ(speechLog().back(), "1 speech records for 2 recordings, cut at the query's limit");
}

TEST_F(SpeechTest, SpeechQueriesWaitTheirTurnTwoAtATime) {
    // One query a recording, as a channel page of three or a search over channels makes them.
    for (const std::string id : {"job_a", "job_b", "job_c"}) {
        s.loadSpeech(id);
    }
    // The queue has not run yet, so this is the state right after the three calls: two queries
    // running and the third waiting. The wait below ends only when the third has had its turn.
    EXPECT_EQ(s.fields().speechQueriesRunning, 2u);
    EXPECT_EQ(s.fields().speechQueries.size(), 1u);
    settled();
    EXPECT_EQ(fake.queries().size(), 3u);
    EXPECT_EQ(s.fields().speechLines.size(), 3u);
}

TEST_F(SpeechTest, AFailedLoadIsSkippedUntilAskedForAndTheDecoderReadIsRetried) {
    // No socket exists at this path, so both the speech query and the decoder read below fail.
    s.f_.daemon = DaemonConnection::open(fake.dir() + "/no-daemon.sock", ClientIdentity::app());
    s.loadSpeech("job_a");
    settled();
    EXPECT_EQ(s.fields().failedSpeech, std::set<std::string>{"job_a"});
    EXPECT_TRUE(speechLog().back().starts_with("speech of job_a not read: ")) << speechLog().back();
    s.readSpeechDecoderIfNeeded();
    // The failed read drops the flag again. If it stayed set, the later call could not try once
    // more.
    waitFor([&] { return !s.fields().speechDecoderRead; });
    EXPECT_TRUE(speechLog().back().starts_with("decoders not listed: ")) << speechLog().back();

    s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
    // The list form passes over recordings in failedSpeech, so job_a starts no load even though
    // the daemon can now be reached.
    s.loadSpeech(std::vector<std::string>{"job_a"});
    EXPECT_TRUE(s.fields().speechLoads.empty()) << "failed: left out of bulk loads";
    v1::ListDecodersResponse decoders;
    // The wanted decoder comes second and its name is not "speech"; it can be found only through
    // its alias, not by taking the first entry or comparing names.
    decoders.add_decoders()->set_name("dtmf");
    v1::DecoderManifest speech;
    speech.set_name("speech-whisper");
    speech.set_version("1.2");
    speech.add_aliases("speech");
    *decoders.add_decoders() = speech;
    fake.decoders(decoders);
    s.readSpeechDecoderIfNeeded();
    waitFor([&] { return s.fields().speechDecoder.has_value(); });
    EXPECT_EQ(s.fields().speechDecoder->name(), "speech-whisper");
    EXPECT_EQ(speechLog().back(), "speech decoder speech-whisper 1.2");
    s.readSpeechDecoderIfNeeded();
    h.queue->runQueued();
    // The earlier failed read went to the other socket, so the fake counts just the successful
    // one. The last call finds the decoder known and sends nothing.
    EXPECT_EQ(fake.count("ListDecoders"), 1u) << "read once";
}

TEST_F(SpeechTest, NothingIsSentBeforeTheUserConfirms) {
    // Neither the manifest of job_a nor the decoder is known yet, so the user gets a notice and no
    // question is opened.
    s.askTranscribe("job_a", "whisper-1");
    EXPECT_EQ(s.fields().notice, "Could not transcribe: the recording or the speech decoder has not been read yet.");
    EXPECT_FALSE(s.fields().transcribeAsk);
    readyToTranscribe();
    s.askTranscribe("job_a", "whisper-1");
    ASSERT_TRUE(s.fields().transcribeAsk);
    EXPECT_EQ(s.fields().transcribeAsk->recordingID, "job_a");
    EXPECT_FALSE(s.fields().transcribeAsk->question.empty());
    s.cancelTranscribe();
    h.queue->runQueued();
    EXPECT_FALSE(s.fields().transcribeAsk);
    // Asking and cancelling must reach the daemon with neither call, as a model write alone would
    // already change the user's setting.
    EXPECT_EQ(fake.count("StartJob"), 0u);
    EXPECT_EQ(fake.count("SetFeatureModel"), 0u);
    EXPECT_TRUE(s.isGated("job_a"));
    EXPECT_FALSE(s.isGated("job_b")) << "no manifest read";
}

TEST_F(SpeechTest, TranscribingChoosesTheModelAndPutsItBackWhenTheJobIsRefused) {
    // One row for each way a transcription can go. An empty model keeps the present choice and
    // writes none, and an empty line means that the log is not checked.
    struct Case {
        const char* name;
        std::string model;
        bool refuseJob;
        bool refuseModel;
        std::vector<std::string> models; // the SetFeatureModel writes, as "provider/model"
        std::optional<std::string> notice;
        std::string line;
    };
    // In the refused job the model is written first, then the job fails, so a second write puts
    // whisper-1 back: two writes in all. When the model itself is refused, nothing has changed, so
    // there is one write and no job.
    const Case cases[] = {
        {"keeping the choice", "", false, false, {}, std::nullopt, "job_101 transcribing job_a"},
        {"a model", "gpt-4o-transcribe", false, false, {"openai/gpt-4o-transcribe"}, std::nullopt,
         "job_101 transcribing job_a with gpt-4o-transcribe"},
        {"a refused job", "gpt-4o-transcribe", true, false, {"openai/gpt-4o-transcribe", "openai/whisper-1"},
         "Could not transcribe: no key for openai", "job_a not transcribed: NO_CREDENTIALS no key for openai"},
        {"a refused model", "gpt-4o-transcribe", false, true, {"openai/gpt-4o-transcribe"},
         "Could not choose the speech model: unknown model", ""},
    };
    // Each row has its own fake, harness and session, so call counts and log lines start from
    // nothing and the fixture's session takes no part.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools::testing::TuneFake local;
        SessionHarness lh;
        OpenSession& t = lh.open();
        t.f_.daemon = DaemonConnection::open(local.socketPath(), ClientIdentity::app());
        v1::DecoderManifest d;
        d.set_name("speech");
        d.set_credential_provider("openai");
        t.f_.speechDecoder = d;
        v1::FeatureModel was;
        was.set_feature("speech");
        was.set_provider("openai");
        was.set_model("whisper-1");
        *t.f_.state.ai.add_features() = was;
        if (c.refuseJob) {
            local.onStartJob = [](grpc::ServerContext* ctx, const v1::StartJobRequest&,
                                  v1::Job&) -> std::optional<grpc::Status> {
                return tools::testing::daemonRefusal(ctx, "NO_CREDENTIALS", "no key for openai");
            };
        }
        if (c.refuseModel) {
            local.onSetFeatureModel = [](grpc::ServerContext* ctx, const v1::FeatureModel&) -> std::optional<grpc::Status> {
                return tools::testing::daemonRefusal(ctx, "UNKNOWN_MODEL", "unknown model");
            };
        }
        Task<bool> run = t.transcribe("job_a", c.model);
        ASSERT_TRUE(lh.queue->runUntil([&] { return run.done(); }));
        // The task has to be done before its result is taken, which is why the queue runs first.
        // Either refusal makes the result false.
        EXPECT_EQ(run.await_resume(), !c.refuseJob && !c.refuseModel) << "whether the job started";
        std::vector<std::string> models;
        for (const auto& m : local.modelWrites()) {
            models.push_back(m.provider() + "/" + m.model());
        }
        EXPECT_EQ(models, c.models);
        EXPECT_EQ(t.fields().notice, c.notice);
        EXPECT_EQ(local.count("StartJob"), c.refuseModel ? 0u : 1u);
        if (!c.line.empty()) {
            EXPECT_EQ(lh.log->linesOf("speech").back(), c.line);
        }
        if (!c.refuseModel) {
            EXPECT_EQ(local.jobStarts().at(0).decode().source_uri(), "corv://recordings/job_a");
            EXPECT_TRUE(local.jobStarts().at(0).decode().keep());
            // One entry, and it is false: the single StartJob call went out without a deadline.
            EXPECT_EQ(local.deadlines("StartJob"), std::vector<bool>{false});
        }
        t.stop();
    }
}

TEST_F(SpeechTest, TranscriptionJobsReloadTheirSpeechAndAFailureIsShown) {
    v1::Job failed = transcription("job_t2", "job_b", v1::FAILED);
    failed.mutable_error()->set_message("the provider refused the audio");
    // The first follow counts every job, one already failed included.
    jobs({transcription("job_t1", "job_a", v1::RUNNING), failed, transcription("job_t3", "job_x", v1::RUNNING)});
    // Three jobs but two queries: job_a and job_b are reloaded, the latter although its job
    // failed.
    s.followTranscriptions();
    EXPECT_EQ(s.fields().notice, "Could not transcribe: the provider refused the audio");
    settled();
    EXPECT_EQ(fake.queries().size(), 2u) << "job_x is not listed";

    // Unchanged: nothing; a new status detail reloads that recording alone.
    s.setNotice(std::nullopt);
    // The same list again adds no query. The next list changes the detail of job_t1 from empty to
    // "3 overs", which adds one for job_a and brings the total from 2 to 3.
    s.followTranscriptions();
    jobs({transcription("job_t1", "job_a", v1::RUNNING, "3 overs"), failed,
          transcription("job_t3", "job_x", v1::RUNNING)});
    s.followTranscriptions();
    settled();
    EXPECT_EQ(fake.queries().size(), 3u);
    EXPECT_EQ(s.fields().notice, std::nullopt) << "the failure is shown once";

    // Jobs that transcribe no recording are not followed.
    v1::Job plain;
    plain.set_job_id("job_p");
    plain.mutable_decode()->set_decoder("dtmf");
    v1::Job other = transcription("job_o", "job_a", v1::RUNNING);
    // This job has the speech decoder but reads a plain file, while job_p has another decoder.
    // Neither may add a query, so the total stays at 3.
    other.mutable_decode()->set_source_uri("file:///tmp/a.wav");
    jobs({transcription("job_t1", "job_a", v1::RUNNING, "3 overs"), failed,
          transcription("job_t3", "job_x", v1::RUNNING), plain, other});
    s.followTranscriptions();
    settled();
    EXPECT_EQ(fake.queries().size(), 3u);
    ASSERT_TRUE(s.transcriptionStatus("job_a"));
    EXPECT_EQ(s.transcriptionStatus("job_a")->second, "Transcribing");
}

} // namespace
} // namespace corvane::app

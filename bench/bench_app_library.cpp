// The library's costs in the app session on one core, on a manual queue and a link never dialled:
// the record-job and transcription followers on a mirror change (unchanged, one job changed, and no
// jobs as their peer), a 10,000-recording listing applied beside building its summaries alone, a
// playback position event through the followers, a 20,000-record speech page landed beside grouping
// it alone, and a search keystroke over 40 channels.
#include "SessionHarness.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace corvane::app;
namespace v1 = corvane::v1;

// The three counts add up to 64, the number the SixtyFourJobs benchmarks hand to followers(). If
// the sum changes, those calls either cut jobs off the end or pad the list with empty ones.
constexpr int kRecordJobs = 16;
constexpr int kDecodeJobs = 16;
constexpr int kOtherJobs = 32;

// Record jobs come first, so jobs[0] is job_r0: the running job that followers() changes and whose
// recording the playback benchmark plays.
std::vector<v1::Job> sixtyFourJobs() {
    std::vector<v1::Job> jobs;
    for (int i = 0; i < kRecordJobs; ++i) {
        v1::Job j;
        j.set_job_id("job_r" + std::to_string(i));
        j.set_state(v1::RUNNING);
        j.set_status_detail("recording");
        j.mutable_record()->set_frequency_hz(446'000'000 + static_cast<uint64_t>(i) * 12'500);
        j.mutable_record()->set_mode(v1::NFM);
        // NaN is unequal even to itself, so comparing this value with == never finds two copies of
        // one job the same.
        j.mutable_record()->set_squelch_dbfs(std::nan(""));
        jobs.push_back(j);
    }
    for (int i = 0; i < kDecodeJobs; ++i) {
        v1::Job j;
        j.set_job_id("job_d" + std::to_string(i));
        j.set_state(v1::RUNNING);
        j.mutable_decode()->set_decoder("speech");
        // Decode job i reads the recording of record job i, so each pair is joined through the
        // URI.
        j.mutable_decode()->set_source_uri("corv://recordings/job_r" + std::to_string(i));
        jobs.push_back(j);
    }
    for (int i = 0; i < kOtherJobs; ++i) {
        v1::Job j;
        j.set_job_id("job_s" + std::to_string(i));
        j.set_state(v1::COMPLETED);
        // The call alone selects the scan kind of job; the message inside stays empty.
        j.mutable_scan();
        jobs.push_back(j);
    }
    return jobs;
}

// Copies the mirror, swaps only its job list and stores the whole back, so the rest of the state
// carries over. A new SharedList is built on each call, even from equal jobs.
void withJobs(testing::OpenSession& s, const std::vector<v1::Job>& jobs) {
    MirrorState m = s.fields().state;
    m.jobs = SharedList<v1::Job>(jobs.begin(), jobs.end());
    s.store(Field::state, s.f_.state, m);
}

// Jobs are stored and followed once before the loop, which keeps the cost of first meeting them
// out of the timing. Without changeOne nothing is stored between passes, so the followers read the
// same mirror again.
void followers(benchmark::State& state, int jobCount, bool changeOne) {
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    std::vector<v1::Job> jobs = sixtyFourJobs();
    // Keeps the first jobCount jobs: 0 empties the list, 64 keeps it whole. changeOne needs at
    // least one job, as it writes to jobs[0].
    jobs.resize(static_cast<size_t>(jobCount));
    withJobs(s, jobs);
    s.followRecordJobs();
    uint64_t n = 0;
    for (auto _ : state) {
        if (changeOne) {
            // The growing number gives job_r0 a new detail on each pass, so it always differs from
            // the one followed before.
            jobs[0].set_status_detail("recording, part " + std::to_string(++n));
            // Building the list and storing the mirror are left out, so what the followers do
            // about the change is not buried under the copy.
            state.PauseTiming();
            withJobs(s, jobs);
            state.ResumeTiming();
        }
        s.followRecordJobs();
        s.followPlayback();
    }
    s.stop();
}

void BM_FollowersNoJobs(benchmark::State& state) { followers(state, 0, false); }
void BM_FollowersSixtyFourJobsUnchanged(benchmark::State& state) { followers(state, 64, false); }
void BM_FollowersSixtyFourJobsOneChanged(benchmark::State& state) { followers(state, 64, true); }
BENCHMARK(BM_FollowersNoJobs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FollowersSixtyFourJobsUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FollowersSixtyFourJobsOneChanged)->Unit(benchmark::kMicrosecond);

// Frequencies repeat after 200 steps of 12.5 kHz, so 10,000 recordings fall on 200 channels of 50
// each, from 446.0 MHz up to 448.4875 MHz.
v1::ListResourcesResponse listing(int count) {
    v1::ListResourcesResponse r;
    for (int i = 0; i < count; ++i) {
        auto* res = r.add_resources();
        res->set_uri("corv://recordings/job_" + std::to_string(i));
        res->set_kind(v1::RECORDING);
        res->set_originating_job_id("job_" + std::to_string(i));
        (*res->mutable_metadata())["frequency_hz"] = std::to_string(446'000'000 + (i % 200) * 12'500);
        (*res->mutable_metadata())["mode"] = "NFM";
        (*res->mutable_metadata())["parts"] = "3";
    }
    return r;
}

// The peer: the summaries alone, as the listing builds them.
void BM_TenThousandSummariesBuilt(benchmark::State& state) {
    const auto r = listing(10'000);
    for (auto _ : state) {
        std::vector<RecordingSummary> out;
        // Reserving up front keeps the vector's regrowth out of the peer's time.
        out.reserve(static_cast<size_t>(r.resources_size()));
        for (const auto& res : r.resources()) {
            out.push_back(RecordingSummary::from(res));
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_TenThousandSummariesBuilt)->Unit(benchmark::kMillisecond);

void BM_TenThousandRecordingListingApplied(benchmark::State& state) {
    const auto r = listing(10'000);
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass starts from an empty library; otherwise the second would apply the listing
        // over the same 10,000 recordings.
        s.setRecordings({});
        state.ResumeTiming();
        s.applyListing(r);
    }
    s.stop();
}
BENCHMARK(BM_TenThousandRecordingListingApplied)->Unit(benchmark::kMillisecond);

void BM_PlaybackPositionEvent(benchmark::State& state) {
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    withJobs(s, sixtyFourJobs());
    // This ID has to match the one given to the mirror's playback below, which is what ties the
    // event to the part being played.
    s.f_.partPlayback.playbackID = "pb_1";
    s.f_.partPlayback.playingURI = "corv://recordings/job_r0/1";
    s.followRecordJobs();
    v1::Playback p;
    p.set_playback_id("pb_1");
    p.set_samples(480'000);
    uint64_t position = 0;
    for (auto _ : state) {
        // The position moves on each pass, so no two stores carry the same playback.
        position += 12'000;
        p.set_position(position);
        // Nothing is paused here: copying the mirror and storing it count as part of the event,
        // along with both followers and the progress read.
        MirrorState m = s.fields().state;
        // The list is replaced before the push, so it holds one playback however many passes have
        // run.
        m.playbacks = {};
        m.playbacks.push_back(p);
        s.store(Field::state, s.f_.state, std::move(m));
        s.followRecordJobs();
        s.followPlayback();
        benchmark::DoNotOptimize(s.playbackProgress());
    }
    s.stop();
}
BENCHMARK(BM_PlaybackPositionEvent)->Unit(benchmark::kMicrosecond);

// A 20,000-record speech page for 50 recordings landed, beside grouping its records alone (the peer).
v1::RecordPage speechPage(int recordings, int perRecording) {
    // Every 20 records make a part, and overs count from 1 within it: record 45 is part 3 (1 + 45
    // / 20), over 6 (45 % 20 + 1). With 400 records a recording has 20 parts. All share one job
    // ID, so only the clip URI tells which recording a record belongs to.
    v1::RecordPage page;
    for (int r = 0; r < recordings; ++r) {
        for (int i = 0; i < perRecording; ++i) {
            auto* rec = page.add_records();
            rec->set_protocol("speech");
            rec->set_job_id("job_t");
            rec->set_record_id("rec_" + std::to_string(r) + "_" + std::to_string(i));
            rec->set_clip_uri("corv://recordings/job_" + std::to_string(r) + "/" + std::to_string(1 + i / 20));
            rec->set_over(i % 20 + 1);
            (*rec->mutable_fields())["text"].set_text("CQ CQ this is station number " + std::to_string(i) + " over");
        }
    }
    return page;
}

void BM_SpeechPageGroupedAlone(benchmark::State& state) {
    const v1::RecordPage page = speechPage(50, 400);
    // Copied out of the page before the loop, so the peer times the grouping only.
    const std::vector<v1::DecodeRecord> records(page.records().begin(), page.records().end());
    for (auto _ : state) {
        benchmark::DoNotOptimize(SpeechRecords::byRecording(records));
    }
}
BENCHMARK(BM_SpeechPageGroupedAlone)->Unit(benchmark::kMillisecond);

void BM_SpeechPageLanded(benchmark::State& state) {
    const v1::RecordPage page = speechPage(50, 400);
    testing::SessionHarness h;
    testing::OpenSession& s = h.open();
    std::vector<RecordingSummary> recordings;
    std::vector<std::string> ids;
    for (int r = 0; r < 50; ++r) {
        ids.push_back("job_" + std::to_string(r));
        recordings.push_back(testing::recording(ids.back(), 446'000'000 + static_cast<uint64_t>(r) * 12'500));
    }
    s.setRecordings(recordings);
    uint64_t token = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each landing finds its load in flight and none of the lines yet.
        ++token;
        for (const std::string& id : ids) {
            // The token must be the one passed to landSpeech() below, for every ID.
            s.f_.speechLoads[id] = token;
        }
        s.f_.speechLines.clear();
        s.f_.speechCache.clear();
        // The answer is the call's own, moved in as the query's task does.
        std::variant<v1::RecordPage, CorvaneError> answer = page;
        state.ResumeTiming();
        s.landSpeech(std::move(answer), ids, token);
    }
    // Guards the figure: a landing that stored nothing would otherwise pass for a very fast one.
    // The lines are cleared on each pass, so this checks the last.
    if (s.fields().speechLines.size() != ids.size()) {
        state.SkipWithError("the page did not land for every recording");
    }
    s.stop();
}
BENCHMARK(BM_SpeechPageLanded)->Unit(benchmark::kMillisecond);

// 40 channels of 5 recordings, 20,000 lines in all; one keystroke asks every channel for its hit,
// beside the search alone over the same speech already built (the peer).
struct FortyChannels {
    testing::SessionHarness h;
    // Declared after h, because members are initialised in order and this one calls h.open().
    testing::OpenSession& s = h.open();
    std::vector<RecordingChannel> channels;
    FortyChannels() {
        std::vector<RecordingSummary> recordings;
        for (int c = 0; c < 40; ++c) {
            for (int r = 0; r < 5; ++r) {
                recordings.push_back(testing::recording("job_" + std::to_string(c) + "_" + std::to_string(r),
                                                        446'000'000 + static_cast<uint64_t>(c) * 12'500));
            }
        }
        // 40 channels of 5 recordings, 12.5 kHz between channels; the loop below gives each
        // recording 100 lines, in parts 1 to 5 of 20 overs.
        s.setRecordings(recordings);
        for (const RecordingSummary& r : recordings) {
            std::vector<SpeechLine> lines;
            for (int i = 0; i < 100; ++i) {
                SpeechLine l;
                l.recordingID = r.jobID;
                l.part = 1 + i / 20;
                l.partURI = r.uri + "/" + std::to_string(l.part);
                l.over = i % 20 + 1;
                l.recordID = r.jobID + "_" + std::to_string(i);
                l.text = "CQ CQ this is station number " + std::to_string(i) + " over";
                lines.push_back(l);
            }
            s.f_.speechLines[r.jobID] = lines;
        }
        // No line contains this phrase, so a search for it cannot end early on a hit.
        s.setRecordingsQuery("nobody said this");
        channels = s.recordingChannels();
    }
    // The destructor's body runs before the members are destroyed, so the session is stopped while
    // the harness still exists.
    ~FortyChannels() { s.stop(); }
};

void BM_SpeechHitOverFortyChannels(benchmark::State& state) {
    FortyChannels f;
    for (auto _ : state) {
        for (const RecordingChannel& c : f.channels) {
            benchmark::DoNotOptimize(f.s.speechHit(c));
        }
    }
}
BENCHMARK(BM_SpeechHitOverFortyChannels)->Unit(benchmark::kMillisecond);

void BM_SpeechSearchAloneOverFortyChannels(benchmark::State& state) {
    FortyChannels f;
    // Built once outside the loop, so turning lines into searchable speech is not timed.
    std::map<std::string, RecordingSpeech> spoken;
    for (const auto& [id, lines] : f.s.f_.speechLines) {
        spoken.emplace(id, RecordingSpeech(lines, nullptr));
    }
    for (auto _ : state) {
        for (const RecordingChannel& c : f.channels) {
            // The text must stay equal to the query set in FortyChannels, or the two benchmarks no
            // longer search for the same thing.
            benchmark::DoNotOptimize(SpeechRecords::hit("nobody said this", c, spoken));
        }
    }
}
BENCHMARK(BM_SpeechSearchAloneOverFortyChannels)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();

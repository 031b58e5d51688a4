/*
 * Checks the logic behind the record switch and the recording status texts, using hand-made jobs,
 * summaries and manifests and no running radio. A click temporarily overrides the real recording
 * state, jobs and stored recordings are matched to the tuned frequency and mode, and a retune is
 * tested for recordings it would cut off. The jobs come mostly from one helper, while the times
 * are passed in as arguments, so nearly all results are independent of the current time.
 */
#include "CorvaneClient/Recordings/RecordingPages.hpp"
#include "EnvironmentLocale.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvane::app {
namespace {
namespace switch_cases {

namespace v1 = corvane::v1;
using namespace std::chrono;
using Clock = RecordSwitchClick::Clock;

// The defaults describe a 12.5 kHz NFM recording with an empty channel ID. Tests that need a job
// bound to a channel pass that ID, which changes how the job is matched.
v1::Job switchRecordJob(const std::string& id, v1::JobState state, uint64_t hz, uint32_t width = 12500,
                        const std::string& channel = "", v1::DemodMode mode = v1::NFM) {
    v1::Job j;
    j.set_job_id(id);
    j.set_state(state);
    j.mutable_record()->set_frequency_hz(hz);
    j.mutable_record()->set_bandwidth_hz(width);
    j.mutable_record()->set_channel_id(channel);
    j.mutable_record()->set_mode(mode);
    return j;
}

TEST(RecordSwitchTest, AClickIsHeldForThreeSecondsOfTheSteadyClock) {
    const auto t0 = Clock::time_point(seconds(500));
    const RecordSwitchClick click{145500000, v1::NFM, true, t0};
    // A click decides the switch while it is at least 0 and less than 3 s old, the tuned frequency
    // lies within 1 Hz of it, and the mode agrees. A click with an unspecified mode fits any mode,
    // here AM.
    const struct {
        const char* what;
        RecordSwitchClick click;
        std::optional<uint64_t> tuned;
        v1::DemodMode mode;
        duration<double> after;
        bool shown;
    } cases[] = {
        {"held, 1 Hz off", click, 145500001, v1::NFM, milliseconds(2900), true},
        {"let go at 3.0 s", click, 145500001, v1::NFM, seconds(3), false},
        {"dated after now", click, 145500000, v1::NFM, milliseconds(-1), false},
        {"another mode", click, 145500000, v1::AM, seconds(1), false},
        {"2 Hz off", click, 145500002, v1::NFM, seconds(1), false},
        {"unspecified click", {145500000, v1::DEMOD_MODE_UNSPECIFIED, true, t0}, 145500000, v1::AM, seconds(1), true},
        {"nothing tuned", click, std::nullopt, v1::NFM, seconds(1), false},
    };
    for (const auto& c : cases) {
        const auto now = t0 + duration_cast<Clock::duration>(c.after);
        // The real state passed in is false, so a true result can come only from the click. The
        // next check reverses this: without a click the real state, true, must pass through.
        EXPECT_EQ(RecordSwitchClick::shown(c.click, c.tuned, c.mode, false, now), c.shown) << c.what;
        EXPECT_TRUE(RecordSwitchClick::shown(std::nullopt, c.tuned, c.mode, true, now)) << c.what;
    }
    // The opposite direction: a click to switch off hides a recording that is really active, until
    // the three seconds are over.
    const RecordSwitchClick off{145500000, v1::NFM, false, t0};
    EXPECT_FALSE(RecordSwitchClick::shown(off, 145500000, v1::NFM, true, t0 + seconds(1)));
    EXPECT_TRUE(RecordSwitchClick::shown(off, 145500000, v1::NFM, true, t0 + seconds(3)));
}

TEST(RecordSwitchTest, ActiveJobAndRecordingIDs) {
    const std::vector<v1::Job> jobs = {switchRecordJob("a", v1::RUNNING, 145500000),
                                       switchRecordJob("b", v1::DEGRADED, 145500001),
                                       switchRecordJob("c", v1::RUNNING, 145500000, 12500, "chan_1"),
                                       switchRecordJob("d", v1::COMPLETED, 145500000)};
    // "b" is returned ahead of "a", so a degraded job still counts as active and 1 Hz of
    // difference is tolerated.
    EXPECT_EQ(Recordings::activeJob(jobs, 145500000, v1::NFM)->job_id(), "b");
    // The frequency matches both jobs, but one is bound to a channel and the other has finished.
    EXPECT_EQ(Recordings::activeJob({jobs[2], jobs[3]}, 145500000, v1::NFM), std::nullopt);

    const auto summary = [](const std::string& id, uint64_t hz, v1::DemodMode mode, std::optional<int> start) {
        RecordingSummary s;
        s.jobID = id;
        s.frequencyHz = hz;
        s.mode = mode;
        if (start)
            s.startedAt = RecordingTime(seconds(*start));
        return s;
    };
    // Unlike the job lookup above, the frequency must match exactly here, so "near" drops out at 1
    // Hz off. An unspecified mode is accepted; AM is not.
    const std::vector<RecordingSummary> listed = {summary("old", 145500000, v1::NFM, 10),
        summary("new", 145500000, v1::DEMOD_MODE_UNSPECIFIED, 20), summary("near", 145500001, v1::NFM, 30),
        summary("undated", 145500000, v1::NFM, std::nullopt), summary("am", 145500000, v1::AM, 40)};
    // The newest start comes first, and a recording without a start goes to the end.
    EXPECT_EQ(Recordings::recordingIDs(145500000, v1::NFM, listed, std::nullopt),
              (std::vector<std::string>{"new", "old", "undated"}));
    // The ID given last moves to the front without appearing twice. The next check adds one that
    // is not in the list at all, as for a recording that has just begun.
    EXPECT_EQ(Recordings::recordingIDs(145500000, v1::NFM, listed, "old"),
              (std::vector<std::string>{"old", "new", "undated"}));
    EXPECT_EQ(Recordings::recordingIDs(145500000, v1::NFM, listed, "fresh"),
              (std::vector<std::string>{"fresh", "new", "old", "undated"}));
}

TEST(RecordSwitchTest, Configs) {
    const auto c = Recordings::config(446162500, v1::NFM, 12500, -38.5);
    EXPECT_EQ(c.frequency_hz(), 446162500u);
    EXPECT_EQ(c.mode(), v1::NFM);
    EXPECT_EQ(c.bandwidth_hz(), 12500u);
    EXPECT_EQ(c.squelch_dbfs(), -38.5);
    EXPECT_EQ(c.gate(), v1::SQUELCH);
    EXPECT_EQ(c.pre_roll_ms(), 500u);
    EXPECT_EQ(c.hang_ms(), 500u);
    EXPECT_TRUE(c.channel_id().empty());
    RecordingChannel channel;
    channel.frequencyHz = 145500000;
    channel.mode = v1::AM;
    RecordingSummary wide;
    wide.bandwidthHz = 25000;
    channel.recordings = {wide};
    // The width comes from the channel's recording, 25,000 Hz; after the recordings are cleared
    // below it is 0. The squelch is NaN here, which has to be tested with isnan because NaN equals
    // nothing.
    const auto page = Recordings::pageConfig(channel, {});
    EXPECT_EQ(page.bandwidth_hz(), 25000u);
    EXPECT_TRUE(std::isnan(page.squelch_dbfs()));
    EXPECT_EQ(page.mode(), v1::AM);
    channel.recordings.clear();
    EXPECT_EQ(Recordings::pageConfig(channel, {}).bandwidth_hz(), 0u);
}

TEST(RecordSwitchTest, RecordingsARetuneLeavesOut) {
    v1::GetStateResponse s;
    auto* capture = s.add_captures();
    capture->set_capture_id("cap_1");
    // The capture is centred on 100 MHz at 2,000,000 samples a second, so it covers 99 to 101 MHz
    // before the move.
    capture->set_center_hz(100000000);
    capture->set_sample_rate(2000000);
    const auto jobChannel = [&](const std::string& id, uint64_t hz, int64_t offset) {
        auto* c = s.add_channels();
        c->set_channel_id(id);
        c->set_capture_id("cap_1");
        c->mutable_owner()->set_kind("job");
        c->set_required_hz(hz);
        c->set_offset_hz(offset);
    };
    jobChannel("chn_1", 99800000, -200000);
    jobChannel("chn_2", 100600000, 600000);
    jobChannel("chn_3", 98000000, -2000000);
    jobChannel("chn_4", 100506250, 506250);
    // A required frequency of 0 means the position has to come from the offset: 100 MHz - 400 kHz
    // = 99.6 MHz.
    jobChannel("chn_5", 0, -400000);
    *s.add_jobs() = switchRecordJob("low", v1::RUNNING, 99800000);
    *s.add_jobs() = switchRecordJob("inside", v1::RUNNING, 100600000);
    *s.add_jobs() = switchRecordJob("outside", v1::RUNNING, 98000000);
    *s.add_jobs() = switchRecordJob("edge", v1::RUNNING, 100506250);
    *s.add_jobs() = switchRecordJob("own", v1::DEGRADED, 0, 12500, "chn_5");
    *s.add_jobs() = switchRecordJob("done", v1::COMPLETED, 99800000);
    const MirrorState mirror(s);
    std::vector<std::string> ids;
    // The radio would move to 100.5-102.5 MHz. "low" and "own" lie below that. "edge" just fits,
    // as 100,506,250 - 6,250 is exactly the lower limit. "outside" is not listed because the
    // capture did not cover 98 MHz even before the move, and "done" has finished.
    for (const auto& j : Recordings::leftOut("cap_1", 100500000, 102500000, mirror))
        ids.push_back(j.job_id());
    EXPECT_EQ(ids, (std::vector<std::string>{"low", "own"}));
    EXPECT_TRUE(Recordings::leftOut("cap_x", 0, 1, mirror).empty());
    const auto jobs = Recordings::leftOut("cap_1", 100500000, 102500000, mirror);
    EXPECT_EQ(Recordings::retuneWords({}), std::nullopt);
    EXPECT_EQ(Recordings::retuneWords({jobs[0]}), "low is recording on this radio; moving the radio would leave a gap in it.");
    // With several jobs the names are joined by commas and a final "and", and the sentence changes
    // to the plural.
    EXPECT_EQ(
        Recordings::retuneWords({switchRecordJob("a", v1::RUNNING, 1), switchRecordJob("b", v1::RUNNING, 1),
                                 switchRecordJob("c", v1::RUNNING, 1)}),
        "a, b and c are recording on this radio; moving the radio would leave a gap in them.");
}

TEST(RecordingStatusTest, FailureNotices) {
    // The last argument chooses between a recording and a decoding job, since the advice to tune
    // first applies only to recordings.
    const auto failed = [](const std::string& code, const std::string& message, const std::string& detail, uint64_t hz,
                           bool record = true) {
        v1::Job j;
        j.set_state(v1::FAILED);
        j.mutable_error()->set_code(code);
        j.mutable_error()->set_message(message);
        j.set_status_detail(detail);
        if (record)
            j.mutable_record()->set_frequency_hz(hz);
        else
            j.mutable_decode();
        return j;
    };
    // The status detail or the error message is shown in place of the code, which is the last
    // resort. The tuning advice needs three things: DEVICE_BUSY, a recording job and a nonzero
    // frequency. Jobs that have not failed give no notice.
    const struct {
        v1::Job job;
        std::optional<std::string> notice;
    } cases[] = {
        {failed("DEVICE_BUSY", "", "the radio is held", 145500000),
         "Could not record: the radio is held. Tune to 145.5000 MHz first, and the recording shares the "
         "radio."},
        {failed("DEVICE_BUSY", "", "the radio is held", 0), "Could not record: the radio is held"},
        {failed("DEVICE_BUSY", "busy", "", 0, false), "Could not record: busy"},
        {failed("INTERNAL", "", "", 1), "Could not record: INTERNAL"},
        {switchRecordJob("r", v1::DEGRADED, 1), std::nullopt},
        {switchRecordJob("r", v1::COMPLETED, 1), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Recordings::failureNotice(c.job), c.notice);
}

TEST(RecordingStatusTest, StatusLine) {
    const auto* london = date::locate_zone("Europe/London");
    auto job = switchRecordJob("rec_1", v1::RUNNING, 1);
    // 2025-10-22 13:05 UTC is 14:05 in London.
    job.set_created_at_ns(1761138300'000'000'000);
    RecordingManifest m;
    m.jobID = "rec_1";
    m.parts.resize(3);
    // A megabyte is 1,048,576 bytes here: 2,202,010 / 1,048,576 is 2.1, while a decimal megabyte
    // would print 2.2.
    m.bytes = 2'202'010;
    EXPECT_EQ(Recordings::statusLine(job, nullptr, london), "Since 14:05. Keeps going if you tune away.");
    EXPECT_EQ(Recordings::statusLine(job, &m, london), "Since 14:05 \u00b7 3 parts \u00b7 2.1 MB. Keeps going if you tune away.");
    // A manifest belonging to another job is ignored, so its parts and size do not appear under
    // this one.
    m.jobID = "rec_2";
    EXPECT_EQ(Recordings::statusLine(job, &m, london), "Since 14:05. Keeps going if you tune away.");
    // A degraded job without a detail reads like a running one; once a detail is set, it replaces
    // the whole line.
    job.set_state(v1::DEGRADED);
    EXPECT_EQ(Recordings::statusLine(job, nullptr, london), "Since 14:05. Keeps going if you tune away.");
    job.set_status_detail("the radio went away");
    EXPECT_EQ(Recordings::statusLine(job, nullptr, london), "the radio went away");
    // The detail is still set at this point, but a running job does not show it. A creation time
    // of 0 counts as unknown and reads "now".
    job.set_state(v1::RUNNING);
    job.set_created_at_ns(0);
    EXPECT_EQ(Recordings::statusLine(job, nullptr, london).substr(0, 9), "Since now");
    RecordingSummary a, b;
    a.sizeBytes = 5;
    // The sum saturates; plain unsigned addition of 5 would wrap round to 4 and report an almost
    // empty store.
    b.sizeBytes = UINT64_MAX;
    EXPECT_EQ(Recordings::storeUsedBytes({}), 0u);
    EXPECT_EQ(Recordings::storeUsedBytes({a, a}), 10u);
    EXPECT_EQ(Recordings::storeUsedBytes({a, b}), UINT64_MAX);
}

} // namespace switch_cases
} // namespace
} // namespace corvane::app

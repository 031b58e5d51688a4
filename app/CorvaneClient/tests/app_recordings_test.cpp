/*
 * Checks which recording jobs a capture carries and whether a job records a given frequency in a
 * given mode. The first test fills a state response, wraps it in a MirrorState and compares the
 * ids that Recordings::jobs returns, order included. The second runs a table of jobs through
 * Recordings::recordJobMatches. Both build their messages with small helpers, so a case shows only
 * the fields that decide it.
 */
#include "CorvaneClient/Recordings/Recordings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;

// An empty channel or a zero frequency stands for a target the job does not name. The record
// message is present even then, which is what sets these jobs apart from the scan below.
v1::Job recordJob(const std::string& id, v1::JobState state, const std::string& channel, uint64_t hz,
                  v1::DemodMode mode = v1::NFM) {
    v1::Job j;
    j.set_job_id(id);
    j.set_state(state);
    j.mutable_record()->set_channel_id(channel);
    j.mutable_record()->set_frequency_hz(hz);
    j.mutable_record()->set_mode(mode);
    return j;
}

v1::Channel recordingChannel(const std::string& id, const std::string& capture, const std::string& ownerKind,
                             uint64_t required) {
    v1::Channel c;
    c.set_channel_id(id);
    c.set_capture_id(capture);
    c.set_state(v1::CHANNEL_ACTIVE);
    c.mutable_owner()->set_kind(ownerKind);
    c.set_required_hz(required);
    return c;
}

TEST(RecordingsTest, JobsRidingOnACapture) {
    v1::GetStateResponse s;
    *s.add_channels() = recordingChannel("chn_a", "cap_1", "app", 145500000);
    *s.add_channels() = recordingChannel("chn_j", "cap_1", "job", 446006250);
    *s.add_channels() = recordingChannel("chn_b", "cap_2", "job", 145500000);
    *s.add_jobs() = recordJob("job_ch", v1::RUNNING, "chn_a", 0);          // records a channel of cap_1
    *s.add_jobs() = recordJob("job_freq", v1::DEGRADED, "", 446006250);    // a job channel of cap_1 holds it
    *s.add_jobs() = recordJob("job_other", v1::RUNNING, "chn_b", 0);       // another capture
    *s.add_jobs() = recordJob("job_app_freq", v1::RUNNING, "", 145500000); // only an app channel there
    *s.add_jobs() = recordJob("job_done", v1::COMPLETED, "chn_a", 0);
    *s.add_jobs() = recordJob("job_gone", v1::RUNNING, "chn_missing", 0);
    // This job is running but has no record message, so it must be left out whatever channels the
    // capture has.
    v1::Job scan;
    scan.set_job_id("job_scan");
    scan.set_state(v1::RUNNING);
    scan.mutable_scan();
    *s.add_jobs() = scan;
    const MirrorState mirror(s);
    std::vector<std::string> ids;
    for (const auto& j : Recordings::jobs("cap_1", mirror)) {
        ids.push_back(j.job_id());
    }
    // DEGRADED counts as live and COMPLETED does not, although chn_a still exists. The 145500000
    // of job_app_freq is also held by a job channel, but on cap_2, so owner and capture must both
    // fit the same channel.
    EXPECT_EQ(ids, (std::vector<std::string>{"job_ch", "job_freq"}));
    EXPECT_TRUE(Recordings::jobs("cap_none", mirror).empty());
}

TEST(RecordingsTest, RecordJobMatch) {
    const auto job = recordJob("j", v1::RUNNING, "", 446006250, v1::NFM);
    struct Case {
        v1::Job job;
        uint64_t hz;
        v1::DemodMode mode;
        bool matches;
    };
    // The frequency may be off by 1 Hz either way: 446006251 matches 446006250, 446006252 does
    // not. An unspecified mode on either side fits any mode. A job that names a channel is refused
    // even at the right frequency, and so is a failed one.
    const std::vector<Case> cases = {
        {job, 446006250, v1::NFM, true},
        {job, 446006251, v1::NFM, true},
        {job, 446006249, v1::DEMOD_MODE_UNSPECIFIED, true},
        {job, 446006252, v1::NFM, false},
        {job, 446006250, v1::AM, false},
        {recordJob("j", v1::RUNNING, "", 446006250, v1::DEMOD_MODE_UNSPECIFIED), 446006250, v1::AM, true},
        {recordJob("j", v1::RUNNING, "chn_1", 446006250), 446006250, v1::NFM, false},
        {recordJob("j", v1::FAILED, "", 446006250), 446006250, v1::NFM, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Recordings::recordJobMatches(c.job, c.hz, c.mode), c.matches) << c.hz;
    }
}

} // namespace
} // namespace corvane::app

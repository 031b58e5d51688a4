#include "CorvaneClient/Recordings/Recordings.hpp"

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

bool runningRecord(const v1::Job& job) {
    return (job.state() == v1::RUNNING || job.state() == v1::DEGRADED) && job.has_record();
}

} // namespace

std::vector<v1::Job> Recordings::jobs(const std::string& ridingCaptureID, const MirrorState& mirror) {
    std::vector<v1::Job> out;
    const auto channels = mirror.channelsIn(ridingCaptureID);
    for (const auto& job : mirror.jobs) {
        if (!runningRecord(job)) {
            continue;
        }
        const auto& config = job.record();
        bool rides = false;
        if (!config.channel_id().empty()) {
            const auto channel = mirror.channel(config.channel_id());
            rides = channel && channel->capture_id() == ridingCaptureID;
        } else {
            for (const auto& c : channels) {
                if (c.owner().kind() == "job" && c.required_hz() == config.frequency_hz()) {
                    rides = true;
                    break;
                }
            }
        }
        if (rides) {
            out.push_back(job);
        }
    }
    return out;
}

bool Recordings::recordJobMatches(const v1::Job& job, uint64_t frequencyHz, v1::DemodMode mode) {
    if (!runningRecord(job) || !job.record().channel_id().empty()) {
        return false;
    }
    const uint64_t f = job.record().frequency_hz();
    const uint64_t distance = f > frequencyHz ? f - frequencyHz : frequencyHz - f;
    const auto jobMode = job.record().mode();
    return distance <= 1 &&
           (jobMode == mode || jobMode == v1::DEMOD_MODE_UNSPECIFIED || mode == v1::DEMOD_MODE_UNSPECIFIED);
}

} // namespace corvane::app

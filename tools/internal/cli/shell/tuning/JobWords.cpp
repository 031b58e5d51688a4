/*
 * Derives the short texts that describe a job from its protobuf message. Kind and range follow
 * from which config is set, and the age from a clock value the caller passes in. Only the row name
 * needs the daemon, which is asked for its current job list.
 */
#include "internal/cli/shell/tuning/JobWords.hpp"

#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "internal/cli/shell/tuning/Wording.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/units/Frequency.hpp"

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

std::string jobKind(const v1::Job& job) {
    switch (job.config_case()) {
    case v1::Job::kDecode:
        return "decode";
    case v1::Job::kScan:
        return "scan";
    case v1::Job::kRecord:
        return "record";
    case v1::Job::kWatch:
        return "watch";
    default:
        return "job";
    }
}

std::string jobRange(const v1::Job& job) {
    switch (job.config_case()) {
    case v1::Job::kScan:
        return job.scan().has_range() ? rangesPhrase(job.scan().range()) : "";
    case v1::Job::kDecode:
        // A frequency of 0 counts as not given; a record job in that case shows its channel id
        // instead.
        return job.decode().frequency_hz() != 0 ? units::FormatFrequency(job.decode().frequency_hz())
                                                : "recipe";
    case v1::Job::kRecord:
        return job.record().frequency_hz() != 0 ? units::FormatFrequency(job.record().frequency_hz())
                                                : job.record().channel_id();
    case v1::Job::kMonitor:
        return job.monitor().has_range() ? rangesPhrase(job.monitor().range()) : "";
    default:
        return "";
    }
}

std::string jobStateWord(const v1::Job& job) {
    return stateWord(v1::JobState_Name(job.state()));
}

std::string jobAge(const v1::Job& job, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    if (job.created_at_ns() <= 0) {
        return "-";
    }
    const auto created =
        system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(job.created_at_ns())));
    const auto d = duration_cast<nanoseconds>(now - created);
    // A creation time ahead of now, as when two clocks disagree, reads as no age instead of a
    // negative one.
    if (d < 0s) {
        return "0 s";
    }
    if (d < 60s) {
        return std::to_string(duration_cast<seconds>(d).count()) + " s";
    }
    // The casts cut off the remainder, so 119 s reads "1 m" and 50 h 59 min reads "50 h". Hours
    // are the largest unit.
    if (d >= 1h) {
        return std::to_string(duration_cast<hours>(d).count()) + " h";
    }
    return std::to_string(duration_cast<minutes>(d).count()) + " m";
}

bool jobRunning(const v1::Job& job) {
    return job.state() == v1::RUNNING || job.state() == v1::DEGRADED;
}

std::string jobRowName(const Context& ctx, VerbSession& vs, const v1::Job& job) {
    auto [cleanup, cancel] = CleanupContext(ctx, std::chrono::seconds(2));
    auto jobs = vs.Session.Client->ListJobs(cleanup);
    cancel();
    if (jobs.ok()) {
        for (size_t i = 0; i < jobs->size(); ++i) {
            if ((*jobs)[i].job_id() == job.job_id()) {
                // The number follows the order of the list just fetched, so it holds only while
                // that list stays the same.
                return std::to_string(i + 1);
            }
        }
    }
    // A failed request and a job absent from the list both fall back to the id.
    return job.job_id();
}

} // namespace corvane::tools::cli

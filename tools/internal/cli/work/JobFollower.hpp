#pragma once

#include "internal/cli/shell/tuning/VerbSession.hpp"
#include "pkg/corvane/base/Notifier.hpp"

#include <corvane/v1/jobs.pb.h>

#include <memory>

namespace corvane::tools::cli {

// Follows one job through the session's event stream and a GetJob at every tick, on one notifier
// that the command's other queues share; other events are applied to the session. One thread.
class JobFollower {
public:
    JobFollower(VerbSession& vs, v1::Job job, Clock::duration period);
    const std::shared_ptr<Notifier>& notifier() const { return notifier_; }
    const v1::Job& job() const { return job_; }
    // RUNNING or DEGRADED, as last seen.
    bool running() const;
    // Takes one event, and asks for the job when a tick is due (a failed ask is ignored); true
    // when it did either.
    bool serve(const Context& ctx);
    // Until a queue moves past seen, the next tick, or the context's end.
    void wait(const Context& ctx, uint64_t seen);

private:
    VerbSession& vs_;
    v1::Job job_;
    std::shared_ptr<Notifier> notifier_;
    Ticker ticker_;
    bool eventsOpen_ = true;
};

} // namespace corvane::tools::cli

/*
 * Keeps one job's latest state current from two sources, the session's event stream and a periodic
 * GetJob. A caller loops over running, serve and wait: serve takes what is ready without blocking
 * on the queue, and wait sleeps on the shared notifier.
 */
#include "internal/cli/work/JobFollower.hpp"

#include "internal/cli/shell/tuning/JobWords.hpp"
#include "pkg/corvane/Client.hpp"

#include <algorithm>

namespace corvane::tools::cli {

JobFollower::JobFollower(VerbSession& vs, v1::Job job, Clock::duration period)
    : vs_(vs), job_(std::move(job)), notifier_(std::make_shared<Notifier>()), ticker_(period) {
    vs_.Session.Events().setNotifier(notifier_);
}

bool JobFollower::running() const {
    return jobRunning(job_);
}

bool JobFollower::serve(const Context& ctx) {
    bool served = false;
    if (eventsOpen_) {
        v1::Event event;
        const Take t = vs_.Session.Events().tryPop(event);
        if (t == Take::Value) {
            served = true;
            if (event.has_job() && event.job().job_id() == job_.job_id()) {
                job_ = event.job();
            } else {
                vs_.Session.Apply(event);
            }
        } else if (t == Take::Closed) {
            eventsOpen_ = false;
        }
    }
    if (ticker_.due(Clock::now())) {
        served = true;
        if (auto j = vs_.Session.Client->GetJob(ctx, job_.job_id())) {
            job_ = *j;
        }
    }
    return served;
}

// The caller reads the notifier's generation before it calls serve and passes that as seen, so an
// item that arrives in between ends the wait at once.
void JobFollower::wait(const Context& ctx, uint64_t seen) {
    notifier_->wait(seen, std::min(ticker_.next(), ctx.deadline()), ctx.stopToken());
}

} // namespace corvane::tools::cli

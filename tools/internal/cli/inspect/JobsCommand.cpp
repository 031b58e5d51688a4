/*
 * Lists the daemon's background jobs and cancels one of them on request. Both commands start with
 * listJobs, which dials the daemon and returns the jobs together with the open connection, so that
 * a cancel can follow on the same client. The listing then goes to a table or to JSON, while
 * cancelling first resolves the user's selector against the fetched list and then sends the
 * resolved id.
 */
#include "internal/cli/inspect/JobsCommand.hpp"

#include "internal/cli/shell/ClientCloser.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/cli/shell/tuning/JobWords.hpp"
#include "internal/cli/shell/tuning/WordingTerminal.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/Selectors.hpp"

#include <ostream>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

MaybeError printJobTable(const App& app, const std::vector<v1::Job>& jobs, bool wide,
                         std::chrono::system_clock::time_point now) {
    const ui::Style& style = app.Style;
    const bool terminal = app.IsTTY && app.IsTTY();
    const std::string absent = style.glyphs().Absent;
    std::vector<column> cols = {makeColumn("WHAT", 8), makeColumn("RANGE", 12), makeColumn("STATE"),
                                makeColumn("AGE"), makeColumn("DETAIL", 12, 1)};
    // ID is appended last so that it lands at index 5. The push into cols[5] below is guarded by
    // the same flag, because without wide that column does not exist.
    if (wide) {
        cols.push_back(makeColumn("ID"));
    }
    // Taken by value because makeTerminalSafe rewrites the job in place and the caller's list is
    // const.
    for (v1::Job job : jobs) {
        makeTerminalSafe(job); // the detail may be a plug-in's own words
        const std::string range = jobRange(job);
        cols[0].cells.push_back(jobKind(job));
        cols[1].cells.push_back(range.empty() ? absent : range);
        cols[2].cells.push_back(inkState(style, jobStateWord(job)));
        cols[3].cells.push_back(jobAge(job, now));
        cols[4].cells.push_back(job.status_detail().empty() ? absent : job.status_detail());
        if (wide) {
            cols[5].cells.push_back(style.Muted(job.job_id()));
        }
    }
    return printListing(*app.Stdout, style, std::move(cols),
                        {wide, terminal, jobs.empty(), "(no jobs; corv scan starts one)", "corv jobs --wide", {"ID"}});
}

namespace {

// The daemon's jobs in id order, on a connection the caller keeps for further calls.
struct JobList {
    std::shared_ptr<Client> client;
    std::vector<v1::Job> jobs;
};

// On success the connection stays open and the caller has to close it, which both callers leave to
// a ClientCloser. If the listing fails, the connection is closed here, since the caller then gets
// only the error. Failures of either call are passed through notRunning.
Result<JobList> listJobs(const Context& ctx, const App& app) {
    auto client = app.dial(ctx);
    if (!client.ok()) {
        return app.notRunning(client.error());
    }
    auto jobs = (*client)->ListJobs(ctx);
    if (!jobs.ok()) {
        (void)(*client)->Close();
        return app.notRunning(jobs.error());
    }
    return JobList{*client, std::move(*jobs)};
}

} // namespace

MaybeError runJobs(const Context& ctx, App& app, bool wide) {
    auto list = listJobs(ctx, app);
    if (!list.ok()) {
        return list.error();
    }
    ClientCloser closer(list->client);
    const std::vector<v1::Job>* jobs = &list->jobs;
    if (app.JSON) {
        // The response message is rebuilt from the plain job list so that --json prints a
        // ListJobsResponse. These jobs are copied unchanged, without the makeTerminalSafe step of
        // the table.
        v1::ListJobsResponse resp;
        for (const auto& j : *jobs) {
            *resp.add_jobs() = j;
        }
        return app.printJSON(resp);
    }
    return printJobTable(app, *jobs, wide, std::chrono::system_clock::now());
}

// The selector is matched against a list fetched now, not the one the user last saw on screen, so
// a row number such as 2 refers to the jobs as they stand at this call.
MaybeError runJobsCancel(const Context& ctx, App& app, const std::string& selector) {
    auto list = listJobs(ctx, app);
    if (!list.ok()) {
        return list.error();
    }
    ClientCloser closer(list->client);
    Client* client = list->client.get();
    const std::vector<v1::Job>* jobs = &list->jobs;
    // Checked before resolving, so that an empty list is reported as such and not as a selector
    // that matched nothing.
    if (jobs->empty()) {
        return Error::text("the daemon has no jobs; corv scan starts one");
    }
    auto job = ResolveJob(*jobs, selector);
    if (!job.ok()) {
        return Error::wrap("%w. Run: corv jobs", job.error());
    }
    // Sends the full id of the resolved job, so a prefix or row number typed by the user never
    // reaches the daemon.
    auto cancelled = client->CancelJob(ctx, job->job_id());
    if (!cancelled.ok()) {
        return cancelled.error();
    }
    // Both outputs show the job as CancelJob returned it, not the copy from the list, whose state
    // predates the call.
    if (app.JSON) {
        return app.printJSON(*cancelled);
    }
    *app.Stdout << cancelled->job_id() << " " << jobStateWord(*cancelled) << "\n";
    return flushed(*app.Stdout);
}

// Builds jobs with cancel as its subcommand. Both Run lambdas keep a reference to app, which
// therefore has to outlive the command tree.
CommandPtr newJobsCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "jobs";
    c->GroupID = "looking";
    c->Short = "List the work the daemon is doing in the background";
    c->Long =
        "jobs lists the daemon's background work (sweeps started by corv scan, decoders started by corv\n"
        "decode, recordings, monitors) with what each one covers, what it is doing and how far it has got.\n"
        "The daemon keeps the last sixteen finished jobs and forgets them on restart.\n"
        "\n"
        "A sweep, and a decode job without --job, belongs to the terminal that started it, so a Ctrl-C "
        "there\n"
        "stops it. 'corv jobs cancel' is how to stop one from somewhere else: another terminal, a script "
        "that\n"
        "started a scan with --json and moved on, or a 'corv decode --job' that is still running. A job can\n"
        "be named by its id, an unambiguous id prefix, or its row number here.\n"
        "\n"
        "--json prints a ListJobsResponse; 'corv jobs cancel --json' prints the Job in the state the daemon\n"
        "left it.";
    c->Example = "  corv jobs\n"
                 "  corv jobs --wide\n"
                 "  corv jobs cancel 1\n"
                 "  corv jobs cancel job_01J...";
    c->Args = NoArgs();
    Flag wide;
    wide.name = "wide";
    wide.usage = "add the job id column";
    c->AddFlag(wide);
    c->Run = [&app](const Context& ctx, Command& cmd, const std::vector<std::string>&) -> MaybeError {
        return runJobs(ctx, app, cmd.BoolFlag("wide"));
    };

    auto cancel = std::make_unique<Command>();
    cancel->Use = "cancel <job>";
    cancel->Short = "Stop a running job";
    cancel->Long =
        "cancel stops a job the daemon is running and hands the radio back. The job can be given as\n"
        "its id, an unambiguous id prefix, or its row number in 'corv jobs'. A job that has already\n"
        "finished is left as it is.";
    cancel->Example = "  corv jobs cancel 1\n"
                      "  corv jobs cancel job_01J...";
    cancel->Args = ExactArgs(1);
    // Indexing args[0] relies on ExactArgs(1) above.
    cancel->Run = [&app](const Context& ctx, Command&, const std::vector<std::string>& args) -> MaybeError {
        return runJobsCancel(ctx, app, args[0]);
    };
    // The move leaves cancel empty, so it has to be fully set up before this point.
    c->AddCommand(std::move(cancel));
    return c;
}

} // namespace corvane::tools::cli

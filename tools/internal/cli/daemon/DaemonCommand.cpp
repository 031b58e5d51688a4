/*
 * Builds the "daemon" command tree and ties each subcommand to a method of DaemonLifecycle. The
 * subcommands share one DaemonFlags object: the parser writes into it through raw pointers, and
 * the chosen body reads it when it runs. The parent holds the help text and the flags common to
 * all, while the work itself is done in the lifecycle class. start, stop and status accept --json;
 * install, uninstall and logs refuse it.
 */
#include "internal/cli/daemon/DaemonLifecycle.hpp"
#include "internal/cli/shell/Commands.hpp"

#include <memory>

namespace corvane::tools::cli {

namespace {

using Body = MaybeError (DaemonLifecycle::*)(const Context&) const;

// One subcommand added to parent: no arguments; a body that takes the shared flags; --json refused
// unless accepted (after adding, so the refusal names the whole command path).
Command& subcommand(Command& parent, App& app, const std::shared_ptr<DaemonFlags>& flags, const char* use,
                    const char* shortText, const char* longText, const char* example, bool acceptsJSON,
                    Body body) {
    auto c = std::make_unique<Command>();
    c->Use = use;
    c->Short = shortText;
    c->Long = longText;
    c->Example = example;
    c->Args = NoArgs();
    // The closure holds its own shared_ptr to the flags, which keeps them alive after
    // newDaemonCommand has returned. app is held by reference and must outlive the command tree.
    c->Run = [&app, flags, body](const Context& ctx, Command&,
                                 const std::vector<std::string>&) -> MaybeError {
        // The lifecycle object is made at run time, not when the tree is built, so it sees the
        // flag values after parsing. It lives for this one call.
        return (DaemonLifecycle(app, *flags).*body)(ctx);
    };
    // The parent takes ownership here and c is empty afterwards, so later steps must use the
    // returned reference.
    Command& added = parent.AddCommand(std::move(c));
    if (!acceptsJSON) {
        refuseJSON(app, added, "corv daemon status --json reports the daemon");
    }
    return added;
}

} // namespace

CommandPtr newDaemonCommand(App& app) {
    // One set of flags for the whole tree. The flag targets below are plain pointers into this
    // object, and the closures made by subcommand() are what keep it from being freed.
    auto flags = std::make_shared<DaemonFlags>();
    auto c = std::make_unique<Command>();
    c->Use = "daemon";
    c->GroupID = "daemon";
    c->Short = "Start, stop and check the process that owns the radio";
    c->Long =
        "The daemon, corvaned, is the background process that owns the SDR: every other corv command talks\n"
        "to it over its Unix socket. start launches it, status says whether it answers, logs shows what it\n"
        "has been doing.\n\n"
        "install writes a systemd user unit (~/.config/systemd/user/com.quenlo.daemon.service) so that it\n"
        "starts at login; start and stop then drive systemctl --user, as they do for the daemon the Corvane\n"
        "app starts. Without either, start spawns corvaned detached (stdout/stderr to the log file, pid in\n"
        "the pidfile beside the socket) and stop sends SIGTERM via the pidfile.\n\n"
        "The daemon binary is found from --bin, $CORVANE_DAEMON_BIN, a 'corvaned' next to the corv "
        "executable, then PATH.";
    c->Example = "  corv daemon start\n"
                 "  corv daemon status        # exit 3 when not\n"
                 "  corv daemon logs -f\n"
                 "  corv daemon install";
    c->Args = NoArgs();
    Flag bin;
    bin.name = "bin";
    bin.valueType = "string";
    bin.usage = "path to the corvaned binary";
    bin.textTarget = &flags->bin;
    // Persistent flags belong to the parent and its subcommands, so --bin and --log are declared
    // once and can be given to any of them, even those whose body has no use for the value.
    c->AddPersistentFlag(std::move(bin));
    Flag log;
    log.name = "log";
    log.valueType = "string";
    log.usage = "daemon log file (default: ~/.local/state/Corvane/corvaned.log)";
    log.textTarget = &flags->log;
    c->AddPersistentFlag(std::move(log));

    subcommand(
        *c, app, flags, "install", "Start the daemon at login (systemd user unit)",
        "install writes a systemd user unit (~/.config/systemd/user/com.quenlo.daemon.service) and enables\n"
        "it with systemctl --user, so the daemon starts now and at every login and is restarted if it\n"
        "crashes. It returns once the daemon answers on its socket, or points at the log when it does "
        "not.\n\n"
        "It is for a daemon built from source. When the Corvane app already starts its own daemon, install\n"
        "refuses: switch that off first with: systemctl --user disable --now com.quenlo.daemon.service.",
        "  corv daemon install\n"
        "  corv daemon install --bin /opt/corvane/bin/corvaned",
        false, &DaemonLifecycle::install);
    subcommand(*c, app, flags, "uninstall", "Stop starting the daemon at login (systemd user unit)",
               "uninstall disables and removes the systemd user unit that corv daemon install wrote.\n"
               "The daemon stops; 'corv daemon start' still works without it.\n\n"
               "The daemon the Corvane app starts is switched off with: systemctl --user disable --now\n"
               "com.quenlo.daemon.service instead; uninstall refuses it.",
               "  corv daemon uninstall", false, &DaemonLifecycle::uninstall);
    // With --json a fresh start and an already running daemon give the same kind of output,
    // because both end in DaemonLifecycle::reportStarted.
    subcommand(
        *c, app, flags, "start", "Start the daemon",
        "start launches the daemon and prints its pid. When systemd has its unit it asks systemctl --user;\n"
        "otherwise it spawns corvaned in the background with its output in the log file.\n"
        "Already running is not an error. --json prints the running daemon's DaemonInfo, as corv daemon\n"
        "status --json does.",
        "  corv daemon start            # started corvaned (pid 12345); check with: corv daemon status\n"
        "  corv daemon start --log /tmp/corvaned.log\n"
        "  corv daemon start --json",
        true, &DaemonLifecycle::start);
    // When nothing was running, the JSON message goes to stdout and the sentence for people to
    // stderr, so a script can parse stdout as it is.
    subcommand(
        *c, app, flags, "stop", "Stop the daemon (and clear a stale socket)",
        "stop asks the daemon to exit and waits until the socket stops answering. A socket file left by a\n"
        "crashed daemon is removed so the next start is clean. --json prints the DaemonInfo the daemon\n"
        "last reported, or only socketPath when nothing was running.",
        "  corv daemon stop\n"
        "  corv daemon stop && corv daemon start",
        true, &DaemonLifecycle::stop);
    // The body prints its own message and then returns an exit error with empty text, which is how
    // a script gets the code without a second message.
    subcommand(
        *c, app, flags, "status", "Say whether the daemon is running (exit 3 when not)",
        "status prints pid, version and socket when the daemon answers, and exits 3 with the command to\n"
        "start it when it does not. Scripts can use the exit code alone.",
        "  corv daemon status\n"
        "  corv daemon status --json    # a DaemonInfo message; only socketPath when not running",
        true, &DaemonLifecycle::status);
    // The reference is kept because this subcommand alone gets a flag of its own; the parent still
    // owns the command.
    Command& logs =
        subcommand(*c, app, flags, "logs", "Print the daemon's log",
                   "logs prints the daemon's log file: the radios it found, what it is doing, why something\n"
                   "failed. -f keeps printing as it grows.",
                   "  corv daemon logs\n"
                   "  corv daemon logs -f",
                   false, &DaemonLifecycle::logs);
    Flag follow;
    follow.name = "follow";
    follow.shorthand = 'f';
    follow.usage = "keep printing as the log grows";
    // A bool target makes --follow a switch without a value. It points into the shared flags like
    // the others, and being added to logs it is not offered by the other subcommands.
    follow.boolTarget = &flags->follow;
    logs.AddFlag(std::move(follow));
    return c;
}

} // namespace corvane::tools::cli

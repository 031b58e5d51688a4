/*
 * Holds what the commands share: streams, terminal checks, styles, the daemon connection, JSON
 * output and the step from an error to an exit status. fillDefaults comes first, since the
 * printing methods use Stdout directly. resolveStyles then sets the two styles, and helpStyle does
 * so itself when help is printed earlier. Errors from the daemon can pass through notRunning,
 * which gives a missing daemon its own status, before exitStatus prints them.
 */
#include "internal/cli/shell/parser/App.hpp"

#include "common/Paths.hpp"
#include "internal/cli/shell/parser/ErrorLine.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/HelpInk.hpp"
#include "internal/cli/shell/parser/Output.hpp"
#include "internal/cli/shell/parser/Text.hpp"
#include "internal/ui/Terminal.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "pkg/labels/JsonFile.hpp"

#include <google/protobuf/util/json_util.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace corvane::tools::cli {

namespace {

bool integerText(const std::string& s) {
    // At most nine digits, so the largest value, 999999999, fits an int and atoi in widthFlag
    // cannot overflow. Signs and blanks are refused.
    return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

const std::set<std::string>& bulkRowVerbs() {
    static const std::set<std::string> verbs{"fft", "listen"};
    return verbs;
}

// Fills only what the caller left unset, so streams and probes set beforehand survive. A default
// stream brings its descriptor with it, because the terminal checks look at the descriptor and not
// at the stream.
void App::fillDefaults() {
    if (Stdout == nullptr) {
        Stdout = &std::cout;
        StdoutFd = 1;
    }
    if (Stderr == nullptr) {
        Stderr = &std::cerr;
        StderrFd = 2;
    }
    if (!LookupEnv) {
        LookupEnv = [](const std::string& name) -> std::optional<std::string> {
            if (const char* v = std::getenv(name.c_str())) {
                return std::string(v);
            }
            return std::nullopt;
        };
    }
    if (Stdin == nullptr) {
        Stdin = &std::cin;
        StdinFd = 0;
    }
    if (!IsInTTY) {
        // These functions hold this, so the App has to stay at the same address afterwards. They
        // read the descriptor when called; a negative one counts as no terminal, with width and
        // height 0.
        IsInTTY = [this] { return StdinFd >= 0 && ui::isTerminal(StdinFd); };
    }
    if (!IsTTY) {
        IsTTY = [this] { return StdoutFd >= 0 && ui::isTerminal(StdoutFd); };
    }
    if (!TermWidth) {
        TermWidth = [this] { return StdoutFd >= 0 ? ui::terminalWidth(StdoutFd) : 0; };
    }
    if (!IsErrTTY) {
        IsErrTTY = [this] { return StderrFd >= 0 && ui::isTerminal(StderrFd); };
    }
    if (!TermHeight) {
        TermHeight = [this] { return StdoutFd >= 0 ? ui::terminalHeight(StdoutFd) : 0; };
    }
    if (!ErrTermWidth) {
        ErrTermWidth = [this] { return StderrFd >= 0 ? ui::terminalWidth(StderrFd) : 0; };
    }
}

std::optional<std::string> App::lookup(const std::string& name) const {
    if (LookupEnv) {
        return LookupEnv(name);
    }
    if (const char* v = std::getenv(name.c_str())) {
        return std::string(v);
    }
    return std::nullopt;
}

std::string App::socketPath() const {
    return Socket.empty() ? common::DefaultSocketPath() : Socket;
}

Result<std::shared_ptr<Client>> App::dial(const Context& ctx) const {
    return Dial(ctx, socketPath(),
                {WithKind(clientKind.empty() ? "cli" : clientKind),
                 WithLabel(clientLabel.empty() ? "corv" : clientLabel)});
}

std::string App::notRunningMessage() const {
    const std::string path = socketPath();
    struct stat st {};
    // The path tells the two cases apart: if it cannot be read there is nothing to clean up and a
    // start is enough, while a socket that is still there gets the advice to stop first.
    if (stat(path.c_str(), &st) != 0) {
        return "the Corvane daemon is not running (socket " + path + "). Start it with: corv daemon start";
    }
    return "the Corvane daemon is not running (stale socket " + path +
           "; a previous daemon left it behind). Run: corv daemon stop && corv daemon start";
}

Error App::notRunning(const Error& err) const {
    // An error that already carries an exit status keeps its status and message.
    if (err.is<ExitError>()) {
        return err;
    }
    const DaemonError* d = err.find<DaemonError>();
    if (d != nullptr && d->code == "UNAVAILABLE") {
        return Error::exit(kExitNotRunning, notRunningMessage(), err);
    }
    // Without a socket no daemon can answer: a deadline that ran out first (a loaded machine) is
    // still a daemon that is not running.
    struct stat st {};
    // stat runs last but one, so errno is its own when compared. Any failure other than ENOENT
    // leaves the deadline error as it was.
    if (d != nullptr && d->code == "DEADLINE_EXCEEDED" && stat(socketPath().c_str(), &st) != 0 &&
        errno == ENOENT) {
        return Error::exit(kExitNotRunning, notRunningMessage(), err);
    }
    return err;
}

MaybeError App::notRunning(const MaybeError& err) const {
    if (!err) {
        return err;
    }
    return notRunning(*err);
}

bool App::machineStdout(Command& cmd) const {
    if (JSON || bulkRowVerbs().count(cmd.Name()) != 0) {
        return true;
    }
    Flag* f = cmd.OwnFlag("format");
    return f != nullptr && f->value == "bin";
}

int App::widthFlag(Command& cmd) const {
    Flag* f = cmd.OwnFlag("width");
    // 0 stands for no width given, so a default value, a missing flag and text that is not a plain
    // number all end the same way.
    if (f == nullptr || !f->changed || !integerText(f->value)) {
        return 0;
    }
    return std::atoi(f->value.c_str());
}

MaybeError App::resolveStyles(Command& cmd, bool machine) {
    if (color != "" && color != "auto" && color != "always" && color != "never") {
        return Error::exit(kExitUsage, "--color must be auto, always or never (got " + Quote(color) + ")");
    }
    ui::Options o;
    o.Color = color;
    o.ASCII = ascii;
    o.Width = widthFlag(cmd);
    o.Machine = machine;
    o.StdoutTTY = IsTTY && IsTTY();
    o.StderrTTY = IsErrTTY && IsErrTTY();
    o.StdoutWidth = TermWidth ? TermWidth() : 0;
    o.StderrWidth = ErrTermWidth ? ErrTermWidth() : 0;
    o.StdoutHeight = TermHeight ? TermHeight() : 0;
    o.lookupEnv = LookupEnv;
    Style = ui::Resolve(o);
    // The second pass uses the same options with Stderr set, so the two streams can be styled
    // differently, for instance when one of them goes to a file.
    o.Stderr = true;
    ErrStyle = ui::Resolve(o);
    styled = true;
    return std::nullopt;
}

std::ostream& App::helpStyle(Command& cmd) {
    if (!styled) {
        (void)resolveStyles(cmd, false);
    }
    return *Stdout;
}

MaybeError App::printHelpText(Command& cmd, const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') {
        t.pop_back();
    }
    std::ostream& out = helpStyle(cmd);
    out << styleHelp(Style, t) << '\n';
    return flushed(out);
}

std::string App::ErrorLine(const std::string& message) const {
    // Errors can come before resolveStyles has run or when it refused --color, so plain text is
    // the fallback.
    return errorLine(styled ? ErrStyle : ui::plainStyle(), message);
}

MaybeError App::printJSON(const google::protobuf::Message& msg) const {
    std::string out;
    const auto status = google::protobuf::util::MessageToJsonString(msg, &out);
    if (!status.ok()) {
        return Error::text(std::string(status.message()));
    }
    *Stdout << out << '\n';
    return flushed(*Stdout);
}

// Despite the name it takes any JSON value; versionInfo passes an object. The indent of -1 keeps
// it on one line, and invalid UTF-8 is replaced instead of making dump throw.
MaybeError App::printArray(const nlohmann::ordered_json& value) const {
    *Stdout << labels::escapeHTML(
                   value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
            << '\n';
    return flushed(*Stdout);
}

TableWriter App::table() const {
    return TableWriter(*Stdout, Style);
}

// Wraps the Run that the command has at this moment, so call it after Run is set; a later
// assignment would drop the check. The leading "corv " is cut from the path, so "corv daemon
// start" is named "daemon start".
void refuseJSON(App& app, Command& cmd, const std::string& instead) {
    std::string verb = cmd.CommandPath();
    if (verb.rfind("corv ", 0) == 0) {
        verb = verb.substr(5);
    }
    RunFunc own = cmd.Run;
    cmd.Run = [&app, verb, instead, own](const Context& ctx, Command& c,
                                         const std::vector<std::string>& args) -> MaybeError {
        if (app.JSON) {
            return noJSONErrorf(verb, instead);
        }
        if (own) {
            return own(ctx, c, args);
        }
        return c.PrintHelp();
    };
}

int exitStatus(const Context& ctx, App& app, const MaybeError& err) {
    if (!err) {
        return kExitOK;
    }
    std::ostream& out = app.Stderr ? *app.Stderr : std::cerr;
    // Both conditions are needed: a cancellation without a stop request is reported as an ordinary
    // error. The test comes before the ExitError one, so an interrupt wins over a status the error
    // may carry.
    if (ctx.stopToken().stop_requested() && isCancellation(*err)) {
        out << app.ErrorLine("interrupted") << '\n';
        return kExitInterrupted;
    }
    if (const ExitError* x = err->find<ExitError>()) {
        // An empty message sets the status without printing anything.
        if (!x->message.empty()) {
            out << app.ErrorLine(x->message) << '\n';
        }
        return x->code;
    }
    out << app.ErrorLine(err->message()) << '\n';
    return kExitFailure;
}

} // namespace corvane::tools::cli

/*
 * Builds the corv command tree and runs one command line through it. NewRootCommand fills the
 * App's defaults, declares the root with its persistent flags, hangs the commands under it, and
 * only then installs the help function and wraps the arguments. Execute builds a fresh tree for
 * its call, runs it and returns the error that is left, if there is one. The flags and the lambdas
 * point into the one App they are given, so that App must outlive the tree.
 */
#include "internal/cli/shell/Root.hpp"

#include "internal/cli/inspect/Label.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/Completion.hpp"
#include "internal/cli/shell/Stubs.hpp"
#include "internal/cli/shell/Topics.hpp"
#include "internal/cli/shell/Version.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "internal/cli/shell/parser/HelpText.hpp"
#include "internal/cli/tune/Bands.hpp"

#include <memory>

// The root and every family's commands under it: the one place that names them all, so it is built
// here, above the families, rather than in shell/ below them.
namespace corvane::tools::cli {

std::unique_ptr<Command> NewRootCommand(App& app) {
    app.fillDefaults();
    auto root = std::make_unique<Command>();
    root->Use = "corv";
    root->Short = "Listen to and look at radio with a Corvane SDR";
    root->Long =
        "corv drives corvaned, the daemon that owns the SDR: it asks the daemon for every change and\n"
        "shows what the radio hears. Run bare corv to see where things stand, corv tune <frequency> to\n"
        "listen, corv set to adjust what plays, corv spectrum to look around a frequency, and\n"
        "corv help <topic> for the longer explanations.";
    root->Example = "  corv                # what the daemon is doing right now\n"
                    "  corv devices        # is my radio visible?\n"
                    "  corv tune 146.52    # listen to 146.520 MHz; a bare number is MHz\n"
                    "  corv spectrum 101.1 # what is on the air around the FM broadcast band";
    root->Args = [](const Command& c, const std::vector<std::string>& args) { return rootArgs(c, args); };
    root->Run = [&app](const Context& ctx, Command& cmd, const std::vector<std::string>&) {
        return runOrientation(ctx, app, cmd);
    };
    // The styles wait for this hook because --color and --ascii are bound to fields of app, which
    // hold the user's choice only once the command line has been parsed.
    root->PersistentPreRun = [&app](const Context&, Command& cmd) {
        return app.resolveStyles(cmd, app.machineStdout(cmd));
    };
    root->AddPersistentFlag(boolFlag("json", &app.JSON, "machine output: proto3 JSON (NDJSON for streams)"));
    root->AddPersistentFlag(
        textFlag("socket", &app.Socket, "daemon socket path (default: user daemon UDS, $CORVANE_SOCKET)"));
    root->AddPersistentFlag(textFlag("color", &app.color, "colour output: auto, always or never", "auto"));
    root->AddPersistentFlag(
        boolFlag("ascii", &app.ascii, "draw with ASCII only (no box, bar or tree glyphs)"));
    root->AddGroup("listening", "Listening:");
    root->AddGroup("adjusting", "Adjusting:");
    root->AddGroup("looking", "Looking around:");
    root->AddGroup("data", "Data for tools:");
    root->AddGroup("daemon", "Daemon:");

    using Ctor = CommandPtr (*)(App&);
    // One signature for all of them, so a new family needs only an entry here. The loop below
    // attaches them in the order of the table.
    const Ctor ctors[] = {
        newDevicesCommand,   newTuneCommand,        newSetCommand,        newStopCommand,
        newSpectrumCommand,  newWaterfallCommand,   newPhosphorCommand,   newScopeCommand,
        newLevelsCommand,    newWaveformCommand,    newScanCommand,       newMonitorCommand,
        newJobsCommand,      newDecodersCommand,    newDecodeCommand,     newTranscribeCommand,
        newWatchCommand,     newRecordCommand,      newRecordingsCommand, newRecordsCommand,
        newTrackCommand,     newDevicesSeenCommand, newLabelCommand,      newFFTCommand,
        newListenCommand,    newMCPCommand,         newPresetsCommand,    newBandsCommand,
        newBookmarksCommand, newPlayCommand,        newStateCommand,      newDaemonCommand,
        newAICommand,        newAskCommand,         newWorkerCommand,     newVersionCommand,
    };
    for (Ctor make : ctors) {
        root->AddCommand(make(app));
    }
    for (auto& s : newStubCommands(app)) {
        root->AddCommand(std::move(s));
    }
    // The topics are built with the root as it stands here: the families and the stubs are
    // attached, while help and the completion commands are not yet.
    for (auto& t : newTopicCommands(app, *root)) {
        root->AddCommand(std::move(t));
    }
    root->AddCommand(newHelpCommand(app));
    root->AddCommand(newCompletionCommand(app));
    root->AddCommand(newCompleteCommand(app));

    // The lambda outlives this function, so it keeps the raw address of the command. Returning the
    // unique_ptr moves only the pointer and the command stays where it is, whereas a reference to
    // the local root would dangle.
    Command* rootPtr = root.get();
    root->Help = [&app, rootPtr](Command& cmd) {
        // Commands are told apart by address: corv --help ends with the topic list, corv tune
        // --help gets an empty trailer.
        const std::string trailer =
            &cmd == rootPtr ? "Help topics (\"corv help <topic>\"):\n" + topicList() : std::string();
        return app.printHelpText(cmd, helpText(cmd, trailer));
    };
    // Comes last because it is handed the finished tree; a command added after this call would not
    // be there for it to wrap.
    wrapArgs(*root);
    return root;
}

MaybeError Execute(const Context& ctx, App& app, const std::vector<std::string>& args) {
    std::unique_ptr<Command> root = NewRootCommand(app);
    MaybeError err = withCode(runCommandTree(ctx, *root, args));
    // A done error means the run ended early but well, so the caller sees success.
    if (err && isDone(*err)) {
        return std::nullopt;
    }
    // A run can fail before the persistent hook has resolved the styles. They are resolved here
    // against the root, so that whoever prints the error has them; a failure of this step is
    // dropped and the first error is kept.
    if (err && !app.styled) {
        (void)app.resolveStyles(*root, app.machineStdout(*root));
    }
    return err;
}

} // namespace corvane::tools::cli

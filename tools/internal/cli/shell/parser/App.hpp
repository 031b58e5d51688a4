#pragma once

#include "common/ThreadStart.hpp"
#include "internal/cli/shell/parser/Command.hpp"
#include "internal/ui/Style.hpp"
#include "pkg/corvane/base/Context.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace corvane::tools {
class Client;
}

namespace corvane::tools::cli {

class TableWriter;

// The commands whose standard output is always machine output.
const std::set<std::string>& bulkRowVerbs();

// The shared record of one run: every command constructor receives it. Commands write through its
// streams and return their failures; they never print their own failure or exit the process.
struct App {
    std::ostream* Stdout = nullptr; // requested output
    std::ostream* Stderr = nullptr; // text for people
    std::istream* Stdin = nullptr;
    // The descriptors under the streams, -1 when a stream is no operating-system file.
    int StdoutFd = -1;
    int StderrFd = -1;
    int StdinFd = -1;
    std::function<bool()> IsInTTY;
    bool JSON = false;
    std::string Socket; // empty: the default socket path
    std::string Executable;
    ui::LookupEnv LookupEnv;
    std::function<bool()> IsTTY;
    std::function<int()> TermWidth;
    std::function<bool()> IsErrTTY;
    std::function<int()> TermHeight;
    std::function<int()> ErrTermWidth;
    ui::Style Style;    // standard output
    ui::Style ErrStyle; // standard error
    std::string color = "auto";
    bool ascii = false;
    bool styled = false;
    std::string clientKind;  // empty: "cli"
    std::string clientLabel; // empty: "corv"
    std::string logFile;     // empty: the default daemon log
    // Optional stand-ins for the service manager (systemctl --user on Linux) in tests.
    std::function<Result<std::string>(const Context&, const std::string& target)> launchctlPrint;
    std::function<Status(const Context&, const std::vector<std::string>& args)> launchctlRun;
    std::string launchAgentPlist; // optional stand-in path of the unit file
    // Optional stand-in for switching echo off on standard input; returns the restore.
    std::function<Result<std::function<void()>>(const App&)> echoOff;
    // The command's background threads start through this (empty: plain threads; tests refuse them).
    common::ThreadStart threadStart;

    // Fills every field the entry left empty with the process's own (streams, environment, probes).
    void fillDefaults();

    // The environment through LookupEnv (the process environment when absent).
    std::optional<std::string> lookup(const std::string& name) const;

    // The socket dial uses: Socket, else the default path.
    std::string socketPath() const;
    Result<std::shared_ptr<Client>> dial(const Context& ctx) const;
    // UNAVAILABLE becomes status 3 with the not-running message; an ExitError and the rest stay.
    MaybeError notRunning(const MaybeError& err) const;
    Error notRunning(const Error& err) const;
    std::string notRunningMessage() const;

    bool machineStdout(Command& cmd) const;
    // Checks --color and resolves Style and ErrStyle once.
    MaybeError resolveStyles(Command& cmd, bool machine);
    int widthFlag(Command& cmd) const;
    // Resolves the styles for help (machine off) when not yet done; the help's writer.
    std::ostream& helpStyle(Command& cmd);
    // The text with trailing newlines cut and one added, inked as help.
    MaybeError printHelpText(Command& cmd, const std::string& text);
    // "corv: message" inked with ErrStyle (colour off before the styles are resolved).
    std::string ErrorLine(const std::string& message) const;

    // One wire message in the proto3 JSON mapping and a newline on Stdout.
    MaybeError printJSON(const google::protobuf::Message& msg) const;
    // One client-local value as one line of compact JSON (<, > and & escaped) on Stdout.
    MaybeError printArray(const nlohmann::ordered_json& value) const;
    // A tab-aligned table on Stdout whose header line is bold when colour is on.
    TableWriter table() const;
};

// Replaces the command's action: refuses --json with status 2, else runs the action (or the help).
void refuseJSON(App& app, Command& cmd, const std::string& instead);

// The exit status of a run, printing its one error line on the error stream.
int exitStatus(const Context& ctx, App& app, const MaybeError& err);

} // namespace corvane::tools::cli

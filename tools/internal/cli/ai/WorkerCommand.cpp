/*
 * Builds the worker command and its two children, assistant and check, which the daemon starts to
 * use a provider key. The assistant command only translates the App's streams, environment and
 * tool server into WorkerOptions and hands control to runWorker. The check command reads one key
 * from stdin, tries it, prints one line, and then reports the request to the daemon if the
 * provider answered. Flag values live in shared strings, because the run handlers read them after
 * the functions that built the commands have returned.
 */
#include "internal/assistant/KeyCheck.hpp"
#include "internal/assistant/Worker.hpp"
#include "internal/cli/mcp/McpServer.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <istream>
#include <ostream>

namespace corvane::tools::cli {

namespace {

namespace assistant = corvane::tools::assistant;

const char* kWorkerLong =
    "worker holds the processes the daemon starts to make a call on a provider key. They get the key\n"
    "on standard input, never on the command line, and are not meant to be run by hand.";

const char* kAssistantLong =
    "worker assistant runs one assistant conversation for the daemon. With CORVANE_KEY_ON_STDIN=1 it\n"
    "reads the key as one SetCredentialRequest, then a WorkerStart and the conversation's events, each\n"
    "varint-delimited; it writes the turns on standard output the same way and logs on standard error.\n"
    "It drives the radio through the corv mcp tools over the daemon's socket, as client kind mcp with\n"
    "the label assistant. It appends the transcript to the start record's transcript path, one message\n"
    "a line, and with resume loads it before the first call. CORV_ASSISTANT_SCRIPT names a file of\n"
    "scripted responses, one JSON object a line, and CORV_ASSISTANT_RECORD a file the scripted model\n"
    "appends each call's messages to. It exits 0 when standard input closes.";

const char* kCheckLong =
    "worker check reads a key from standard input, asks the provider to list its models with it, and\n"
    "prints one JSON line {\"outcome\": \"accepted\" | \"rejected\" | \"unavailable\", \"message\": "
    "\"...\"}.\n"
    "It exits 0 whenever it printed the line, and 2 for a usage error before it.";

// Reporting is best effort: a failure to dial or to send ends as a note on stderr, and
// runWorkerCheck still succeeds.
void reportCheckUsage(const App& app, const std::string& provider) {
    // A fresh context, not the caller's, so the report can go out even if the check's own context
    // has ended. The timeout bounds how long a stuck daemon can hold the process.
    auto [ctx, cancel] = WithTimeout(Context(), std::chrono::seconds(2));
    MaybeError failed;
    auto client = app.dial(ctx);
    if (!client) {
        failed = client.error();
    } else {
        v1::UsageReport r;
        r.set_provider(provider);
        r.set_model("/v1/models");
        r.set_feature("check");
        r.set_requests(1);
        auto sent = (*client)->call<v1::Empty>(ctx, [&](grpc::ClientContext* cc, v1::Empty* resp) {
            return (*client)->UsageStub().ReportUsage(cc, r, resp);
        });
        // The call's error is taken before closing, and the result of Close is dropped, so only a
        // failed report is mentioned.
        failed = sent.maybeError();
        (void)(*client)->Close();
    }
    cancel();
    if (failed) {
        *app.Stderr << "corv worker: the check's usage was not reported: " << failed->message() << "\n";
    }
}

// Every usage error comes before the outcome line is printed, so a caller sees either such an
// error or a line. The provider is tested first, before stdin is consumed.
MaybeError runWorkerCheck(const Context& ctx, App& app, const std::string& provider,
                          const std::string& endpoint) {
    if (provider.empty()) {
        return usageError(Error::text("worker check needs --provider"));
    }
    std::string line;
    std::istream& in = *app.Stdin;
    std::getline(in, line);
    // Only a real read error stops here. A key without a newline, as printf %s sends it, ends at
    // end of file but is still in the line; an empty stdin falls through to the test for an empty
    // key.
    if (in.bad()) {
        return usageError(Error::text("cannot read the key from stdin: read error"));
    }
    const std::string key(TrimSpace(line));
    if (key.empty()) {
        return usageError(Error::text("worker check reads the key from stdin, and stdin held none"));
    }
    assistant::DefaultHttpClient http;
    const auto outcome = assistant::checkKey(ctx, http, provider, endpoint, key);
    *app.Stdout << assistant::checkLine(outcome) << std::flush;
    // The flush above pushes the line out first, so a closed or full stdout shows up in this test.
    if (!*app.Stdout) {
        return Error::text("cannot print the check's line");
    }
    // Comes after the line is flushed, so the reader doesn't wait for the report. A check without
    // an answer from the provider is not counted.
    if (outcome.answered) {
        reportCheckUsage(app, provider);
    }
    // A rejected key also returns no error; the verdict is in the printed line, not in the exit
    // status.
    return std::nullopt;
}

CommandPtr newWorkerAssistantCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "assistant";
    c->Short = "Run the assistant for one conversation the daemon holds";
    c->Long = kAssistantLong;
    c->Example = "  corv worker assistant --conversation conv_01K...   # the daemon runs this";
    c->Args = NoArgs();
    // The flag writes through a raw pointer, and the handler's copy of the shared pointer keeps
    // the string alive as long as the command can run.
    auto conversation = std::make_shared<std::string>();
    c->AddFlag(textFlag("conversation", conversation.get(),
                        "the conversation this worker runs, so it shows in ps and in the log"));
    c->Run = [&app, conversation](const Context& ctx, Command&,
                                  const std::vector<std::string>&) -> MaybeError {
        assistant::WorkerOptions o;
        // A negative descriptor means none was set, so the process's standard input and output, 0
        // and 1, are used.
        o.stdinFd = app.StdinFd >= 0 ? app.StdinFd : 0;
        o.stdoutFd = app.StdoutFd >= 0 ? app.StdoutFd : 1;
        o.stderrStream = app.Stderr;
        o.lookupEnv = [&app](const std::string& name) { return app.lookup(name); };
        o.conversation = *conversation;
        // Owns the tool server for the whole run. The worker gets only a raw pointer to its
        // protocol, so the server must outlive that; the factory's capture keeps it until the
        // options are destroyed, after runWorker returns.
        auto held = std::make_shared<std::optional<AssistantToolServer>>();
        o.newToolServer = [&app, held](const Context& c,
                                       const std::string& socket) -> Result<assistant::ToolServer> {
            auto made = NewAssistantToolServer(c, socket, app.LookupEnv, *app.Stderr);
            if (!made) {
                return made.error();
            }
            // The server is moved into its lasting place before its address is taken, because the
            // local result ends with this call. A further call would replace the held server and
            // end the earlier pointer's validity, so one server is live at a time.
            held->emplace(std::move(*made));
            return assistant::ToolServer{&(*held)->server->protocol(), (*held)->close};
        };
        return assistant::runWorker(ctx, o);
    };
    return c;
}

CommandPtr newWorkerCheckCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "check";
    c->Short = "Try the key on stdin against its provider";
    c->Long = kCheckLong;
    c->Example = "  printf %s \"$KEY\" | corv worker check --provider anthropic";
    c->Args = NoArgs();
    auto provider = std::make_shared<std::string>();
    auto endpoint = std::make_shared<std::string>();
    c->AddFlag(
        textFlag("provider", provider.get(),
                 "the provider the key is for: anthropic, openai, or any OpenAI-compatible server with "
                 "--endpoint"));
    c->AddFlag(textFlag("endpoint", endpoint.get(), "the server to call in place of the provider's own API"));
    // The strings are read when the command runs, after the flags have been parsed into them;
    // reading them while building would give empty values.
    c->Run = [&app, provider, endpoint](const Context& ctx, Command&, const std::vector<std::string>&) {
        return runWorkerCheck(ctx, app, *provider, *endpoint);
    };
    return c;
}

} // namespace

// The App is captured by reference all the way down, so it must outlive the returned command.
CommandPtr newWorkerCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "worker";
    c->Short = "Processes the daemon runs to call a model provider";
    c->Long = kWorkerLong;
    c->Hidden = true;
    c->Args = NoArgs();
    // Refused under its whole path, so it is added first.
    Command& assistantCmd = c->AddCommand(newWorkerAssistantCommand(app));
    refuseJSON(app, assistantCmd,
               "it speaks the worker protocol on stdin and stdout, which is protobuf already");
    c->AddCommand(newWorkerCheckCommand(app));
    return c;
}

} // namespace corvane::tools::cli

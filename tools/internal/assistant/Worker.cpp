/*
 * Runs one assistant conversation over a pair of file descriptors: framed protobuf events come in,
 * framed turns and failures go out, and log lines go to a separate stream. Worker::run takes an
 * optional key and then WorkerStart, connects the model, tools and daemon, and restores an earlier
 * transcript if told to. Only then does a reader thread start to fill the event queue, which serve
 * empties on the calling thread, one turn at a time. The key is set before that thread exists and
 * is masked in log lines and failure messages.
 */
#include "internal/assistant/WorkerState.hpp"

#include "internal/assistant/Anthropic.hpp"
#include "internal/assistant/OpenAI.hpp"
#include "internal/assistant/Scripted.hpp"
#include "internal/assistant/Transcript.hpp"
#include "pkg/corvane/base/Format.hpp"
#include "wire/FramedBytes.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace corvane::tools::assistant {

namespace {

constexpr const char* kLogPrefix = "corv worker assistant: ";
constexpr auto kUsageTimeout = std::chrono::seconds(5);
constexpr auto kDecoderTimeout = std::chrono::seconds(5);

// A write to a pipe may take only part of the bytes, so this continues from where the last one
// ended: if 6 of 10 go out, the next call offers the remaining 4. An interrupted call is repeated.
// After an error, part of a frame may already have been sent.
MaybeError writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Error::text(std::string("write stdout: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    return std::nullopt;
}

} // namespace

// isClosed recognizes this error by its exact text, so the two strings have to change together.
Error closedError() {
    return Error::text("stdin closed");
}
bool isClosed(const Error& e) {
    const auto* t = std::get_if<TextError>(&e.kind());
    return t != nullptr && t->text == "stdin closed";
}

// Wall-clock time, which can jump when the system clock is set; it suits timestamps, not measuring
// durations.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string eventName(const v1::WorkerEvent& e) {
    switch (e.event_case()) {
    case v1::WorkerEvent::kStart:
        return "a second WorkerStart";
    case v1::WorkerEvent::kUser:
        return "a UserMessage";
    case v1::WorkerEvent::kResolved:
        return "ActionResolved for " + e.resolved().call_id();
    case v1::WorkerEvent::kViewAnswer:
        return "ViewToolAnswer for " + e.view_answer().call_id();
    case v1::WorkerEvent::kStop:
        return "WorkerStop";
    case v1::WorkerEvent::kSetMode:
        return "SetMode";
    default:
        return "an empty event";
    }
}

Worker::Worker(const WorkerOptions& o) : opts(o) {}

// When lookupEnv is set it replaces the process environment entirely, with no fallback to getenv.
// A variable that is set but empty comes back as an empty string, not as none.
std::optional<std::string> Worker::env(const std::string& name) const {
    if (opts.lookupEnv) {
        return opts.lookupEnv(name);
    }
    const char* v = std::getenv(name.c_str());
    return v == nullptr ? std::nullopt : std::optional<std::string>(v);
}

// Called from both the reader thread and the serving thread; the lock keeps their lines from
// mixing. The key is masked before the line reaches the stream.
void Worker::logf(const std::string& line) {
    if (opts.stderrStream == nullptr) {
        return;
    }
    const std::string text = kLogPrefix + replaceAll(line, secret, kEllipsis) + "\n";
    std::lock_guard lock(logMu_);
    *opts.stderrStream << text << std::flush;
}

// Encodes the turn as one whole frame before sending, so a turn that cannot be encoded puts no
// bytes on stdout.
MaybeError Worker::write(const v1::Turn& turn) {
    v1::WorkerMessage msg;
    *msg.mutable_turn() = turn;
    const auto bytes = wire::framedBytes(msg);
    if (!bytes) {
        return Error::text("cannot encode the turn");
    }
    return writeAll(opts.stdoutFd, *bytes);
}

// Sends the failure to the parent and also returns it as an error, so a caller passes the result
// up without reporting it again. The key is masked in both. A failed write is ignored, since the
// returned error still carries the cause.
Error Worker::fail(const std::string& code, const std::string& message) {
    const std::string masked = replaceAll(message, secret, kEllipsis);
    v1::WorkerMessage msg;
    auto* err = msg.mutable_failure()->mutable_error();
    err->set_code(code);
    err->set_message(masked);
    if (const auto bytes = wire::framedBytes(msg)) {
        (void)writeAll(opts.stdoutFd, *bytes);
    }
    return modelError(code, masked);
}

// Each call reports exactly one request, so it belongs after each model response, not after a
// whole turn. Without a daemon link it does nothing, and a failed report is only logged.
void Worker::reportUsage(const Usage& usage) {
    if (!daemon) {
        return;
    }
    v1::UsageReport r;
    r.set_provider(start.provider());
    r.set_model(start.model());
    r.set_conversation_id(start.conversation_id());
    r.set_feature("assistant");
    r.set_requests(1);
    r.set_input_tokens(usage.inputTokens);
    r.set_output_tokens(usage.outputTokens);
    r.set_cache_read_tokens(usage.cacheReadInputTokens);
    r.set_cache_write_tokens(usage.cacheCreationInputTokens);
    // Starts from a fresh context, so cancelling the conversation does not cancel the report; the
    // timeout alone limits the wait.
    auto [ctx, cancel] = WithTimeout(Context(), kUsageTimeout);
    if (auto failed = daemon->reportUsage(ctx, r)) {
        logf("the response's usage was not reported: " + failed->message());
    }
    cancel();
}

// Any mode other than AUTO becomes ASK, so an unset or unknown value never skips approval. The
// system prompt depends on the mode and is rebuilt with it; otherwise the model would be told one
// mode while the policy applies another.
void Worker::setMode(v1::ApprovalMode mode) {
    const auto m = mode == v1::APPROVAL_MODE_AUTO ? v1::APPROVAL_MODE_AUTO : v1::APPROVAL_MODE_ASK;
    policy.mode = m;
    system = systemPrompt(m, tools ? tools->instructions() : std::string());
    logf("the conversation's mode is now " + v1::ApprovalMode_Name(m));
}

// In memory, a user message that follows another user message is merged into it, so two user
// entries added here never stand side by side. The file still gets the blocks of each call as an
// entry of their own.
void Worker::record(const std::string& role, const std::vector<Block>& blocks) {
    if (!transcript.empty() && role == "user" && transcript.back().role == "user") {
        auto& to = transcript.back().content;
        to.insert(to.end(), blocks.begin(), blocks.end());
    } else {
        transcript.push_back({role, blocks});
    }
    if (start.transcript_path().empty()) {
        return;
    }
    if (auto failed = appendTranscript(start.transcript_path(), {role, blocks}, secret)) {
        // Only the first failed append is logged, so a full disk does not repeat the same line for
        // every message. The conversation goes on from memory.
        if (!transcriptFailed) {
            logf("cannot append to the transcript: " + failed->message());
            transcriptFailed = true;
        }
    }
}

// Grants go into the transcript file so that resume can hand them back to the policy; a failed
// append leaves the grant out of a later resume.
void Worker::recordGrant(const Grant& grant) {
    if (start.transcript_path().empty()) {
        return;
    }
    if (auto failed = appendGrant(start.transcript_path(), grant)) {
        logf("cannot keep the grant from " + grant.callID + " in the transcript: " + failed->message());
    }
}

// Rebuilds the worker's memory from the transcript file: messages, grants, the tool call count and
// the policy's received marks. A missing path or unreadable file is not fatal; the conversation
// then starts empty.
void Worker::resume() {
    const std::string& path = start.transcript_path();
    if (path.empty()) {
        logf("told to resume with no transcript path; starting from an empty transcript");
        return;
    }
    auto loaded = loadTranscript(path);
    if (!loaded) {
        logf("cannot read the transcript (" + loaded.error().message() + "); starting from an empty one");
        return;
    }
    for (const auto& g : loaded->grants) {
        policy.grant(g.rows, g.callID);
    }
    if (loaded->skipped > 0) {
        logf("skipped " + std::to_string(loaded->skipped) + " unreadable lines of " + path);
    }
    transcript = std::move(loaded->messages);
    // The loop recounts what a live conversation would have counted. For user, assistant with one
    // tool_use, user with its tool_result, assistant, it ends with answers at 2 and calls raised
    // by 1.
    size_t answers = 0;
    for (const auto& m : transcript) {
        if (m.role == "assistant") {
            ++answers;
        }
        for (const auto& b : m.content) {
            if (b.type == "tool_use") {
                ++calls;
            } else if (b.type == "tool_result" && b.content.rfind(kReceivedPrefix, 0) == 0) {
                policy.received();
            }
        }
    }
    // A model that can skip is moved past the answers already in the transcript, so it does not
    // give them a second time.
    if (auto* skipping = dynamic_cast<SkippingModel*>(model.get())) {
        skipping->skip(answers);
    }
    logf("resumed from " + std::to_string(transcript.size()) + " messages, " + std::to_string(answers) +
         " of them the model's, and " + std::to_string(loaded->grants.size()) + " grants");
}

// Chooses the model from WorkerStart and the key without opening any connection, so a wrong setup
// fails while there is still nothing to close.
MaybeError Worker::pickModel() {
    // A script, when named, wins over the provider, and none of the checks for provider, key or
    // endpoint below apply to it.
    if (const auto script = env("CORV_ASSISTANT_SCRIPT"); script && !script->empty()) {
        auto loaded = loadScript(*script);
        if (!loaded) {
            return loaded.error();
        }
        (*loaded)->record = env("CORV_ASSISTANT_RECORD").value_or("");
        (*loaded)->key = secret;
        model = std::move(*loaded);
        return std::nullopt;
    }
    const std::string p = start.provider();
    const std::string e = start.endpoint();
    // The name openai is enough by itself; any other name except anthropic needs an endpoint too.
    // A provider "local" with an endpoint passes, the same name without one is refused, and an
    // empty name is refused either way.
    const bool compatible = p == "openai" || (!p.empty() && p != "anthropic" && !e.empty());
    if (p != "anthropic" && !compatible) {
        return modelError(
            "PROVIDER_UNAVAILABLE",
            "the assistant cannot call " + Quote(p) +
                ": it calls anthropic, openai, or an OpenAI-compatible server added with an endpoint; "
                "corv ai use assistant <provider> <model> chooses another");
    }
    if (secret.empty()) {
        return modelError("CREDENTIAL_MISSING",
                          "the assistant has no key for " + p + "; corv ai add " + p + " stores one");
    }
    if (auto bad = checkEndpoint(e)) {
        return bad;
    }
    if (p == "anthropic") {
        auto m = std::make_unique<Anthropic>();
        m->key = secret;
        m->endpoint = e;
        m->model = start.model();
        m->http = opts.http;
        model = std::move(m);
        return std::nullopt;
    }
    if (start.model().empty()) {
        if (p != "openai") {
            return modelError("FAILED_PRECONDITION", "the assistant has no model for " + p +
                                                         "; corv ai use assistant " + p +
                                                         " <model> chooses one");
        }
        // The default is stored in start, not just in the model, because reportUsage takes the
        // model name from there.
        start.set_model("gpt-5");
    }
    auto m = std::make_unique<OpenAI>();
    m->key = secret;
    m->endpoint = e;
    m->model = start.model();
    m->http = opts.http;
    model = std::move(m);
    return std::nullopt;
}

// Opens things in the order they depend on each other: model, tool server, tools, daemon link,
// then the prompt, which needs the tools' instructions. It runs before run sets up its cleanup, so
// each failure here has to close what was already opened. Failures have already been sent through
// fail when it returns.
MaybeError Worker::connect(const Context& ctx) {
    if (auto failed = pickModel()) {
        // A model error keeps its own code, such as CREDENTIAL_MISSING; anything else is reported
        // as INTERNAL.
        if (const auto* m = asModelError(*failed)) {
            return fail(m->code, m->message);
        }
        return fail("INTERNAL", failed->message());
    }
    if (!opts.newToolServer) {
        return fail("INTERNAL", "the worker was built without a tool server");
    }
    // The environment is only a fallback. The path is stored in start so the tool server and the
    // daemon link use the same socket.
    if (start.socket().empty()) {
        start.set_socket(env("CORVANE_SOCKET").value_or(""));
    }
    auto server = opts.newToolServer(ctx, start.socket());
    if (!server) {
        return fail("INTERNAL", "the assistant cannot reach the daemon: " + server.error().message());
    }
    auto made = Tools::create(ctx, *server->server, start.view_tools());
    if (!made) {
        if (server->close) {
            server->close();
        }
        return fail("INTERNAL", made.error().message());
    }
    tools = std::move(*made);
    for (const auto& d : tools->dropped()) {
        logf("left out the view tool " + d);
    }
    auto closeServer = server->close;
    // The tools are closed before the server they were created on. Both this path and the end of
    // run use the same function.
    closeTools = [this, closeServer] {
        tools->close();
        if (closeServer) {
            closeServer();
        }
    };
    auto linked = opts.dial ? opts.dial(ctx, start.socket()) : dialDaemonLink(ctx, start.socket());
    if (!linked) {
        closeTools();
        // Cleared after use, so nothing later closes the tools twice.
        closeTools = nullptr;
        return fail("INTERNAL", "the assistant cannot reach the daemon: " + linked.error().message());
    }
    daemon = std::move(*linked);
    policy.resolveDecoder = [this](const std::string& name) -> Result<std::string> {
        // The lookup has its own time limit and no tie to the conversation's context, so it can
        // hold up the policy for up to five seconds.
        auto [c, cancel] = WithTimeout(Context(), kDecoderTimeout);
        auto r = daemon->resolveDecoder(c, name);
        cancel();
        return r;
    };
    system = systemPrompt(policy.mode, tools->instructions());
    return std::nullopt;
}

// Body of the reader thread, and the only reader of input_ once run has started it. It moves each
// decoded event into the queue and ends at end of input, a stop request, a read error or a message
// that does not parse.
void Worker::readEvents(std::stop_token stop) {
    std::string body;
    for (;;) {
        const auto got = input_->next(body, stop);
        if (got == PipeInput::Result::end || got == PipeInput::Result::stopped) {
            break;
        }
        if (got != PipeInput::Result::message) {
            logf("reading stdin: " + input_->error());
            break;
        }
        v1::WorkerEvent event;
        if (!event.ParseFromString(body)) {
            logf("reading stdin: a message that does not parse as " + event.GetTypeName());
            break;
        }
        // The stop token goes along so that a push waiting on the queue ends when the worker shuts
        // down; otherwise joining the thread could hang.
        if (!events->push(std::move(event), Context(stop))) {
            break;
        }
    }
    // Reached from every way out of the loop; closing the queue is what lets serve stop waiting
    // for events.
    events->close(std::nullopt);
}

// Handles events between turns, in order. While runTurn works, this loop takes nothing from the
// queue. A closed queue or a cancelled context is a normal end, not an error.
MaybeError Worker::serve(const Context& ctx) {
    for (;;) {
        v1::WorkerEvent event;
        const Take t = events->pop(event, ctx);
        if (t != Take::Value) {
            return std::nullopt;
        }
        switch (event.event_case()) {
        case v1::WorkerEvent::kSetMode:
            setMode(event.set_mode().mode());
            break;
        case v1::WorkerEvent::kUser:
            if (auto failed = runTurn(ctx, event.user())) {
                // Input that closes in the middle of a turn also counts as a normal end.
                if (isClosed(*failed)) {
                    return std::nullopt;
                }
                return failed;
            }
            break;
        // With no turn running there is nothing to stop, so the event is dropped without a log
        // line.
        case v1::WorkerEvent::kStop:
            break;
        default:
            logf("ignored " + eventName(event) + " between turns");
        }
    }
}

// The order is fixed: the key if announced, WorkerStart, connect, the cleanup guard, resume, and
// the reader thread last. Until that thread starts, this one reads input_ itself, so the two never
// read at the same time.
MaybeError Worker::run(const Context& ctx) {
    input_ = std::make_unique<PipeInput>(opts.stdinFd);
    std::string body;
    if (env("CORVANE_KEY_ON_STDIN").value_or("") == "1") {
        const auto got = input_->next(body, ctx.stopToken());
        std::string why;
        v1::SetCredentialRequest key;
        if (got == PipeInput::Result::stopped) {
            return std::nullopt;
        }
        // Input that ends before an announced key is a failure, while input that ends before
        // WorkerStart below is a quiet exit.
        if (got == PipeInput::Result::end) {
            why = "stdin closed before the key";
        } else if (got != PipeInput::Result::message) {
            why = input_->error();
        } else if (!key.ParseFromString(body)) {
            why = "the key message does not parse as " + key.GetTypeName();
        } else if (key.secret().empty()) {
            why = "the key message holds no key";
        }
        if (!why.empty()) {
            return fail("CREDENTIAL_MISSING", "the assistant worker did not get its key: " + why);
        }
        secret = key.secret();
    }
    const auto got = input_->next(body, ctx.stopToken());
    if (got == PipeInput::Result::end || got == PipeInput::Result::stopped) {
        return std::nullopt;
    }
    v1::WorkerEvent first;
    if (got != PipeInput::Result::message) {
        return fail("INTERNAL", "reading WorkerStart: " + input_->error());
    }
    if (!first.ParseFromString(body)) {
        return fail("INTERNAL", "reading WorkerStart: the message does not parse as " + first.GetTypeName());
    }
    if (!first.has_start()) {
        return fail("INTERNAL", "the first event after the key was not WorkerStart");
    }
    start = first.start();
    // Set directly rather than through setMode, because the tools do not exist yet; connect builds
    // the prompt from this value.
    policy.mode = start.mode() == v1::APPROVAL_MODE_AUTO ? v1::APPROVAL_MODE_AUTO : v1::APPROVAL_MODE_ASK;
    if (!opts.conversation.empty() && opts.conversation != start.conversation_id()) {
        logf("started for " + opts.conversation + ", and WorkerStart names " + start.conversation_id() +
             "; going by WorkerStart");
    }
    if (auto failed = connect(ctx)) {
        return failed;
    }
    // Runs on every return from here on. The reader is stopped and joined first, since it uses the
    // queue and the input; the daemon link and the tools are closed after it.
    struct Closer {
        Worker* w;
        ~Closer() {
            if (w->reader_.joinable()) {
                w->reader_.request_stop();
                w->reader_.join();
            }
            if (w->daemon) {
                w->daemon->close();
            }
            if (w->closeTools) {
                w->closeTools();
            }
        }
    } closer{this};
    if (start.resume()) {
        resume();
    }
    // The queue has to exist before the thread starts, because readEvents uses it without
    // checking.
    events = std::make_shared<StreamQueue<v1::WorkerEvent>>(1, notifier);
    // Failure to start the thread is reported to the parent like any other failure, and the guard
    // above still closes the daemon link and the tools.
    if (const auto noThread = common::threadStartFailure([&] {
            reader_ =
                common::startJThread(opts.threadStart, [this](std::stop_token stop) { readEvents(stop); });
        })) {
        return fail("INTERNAL", "the thread that reads the worker's events could not start: " + *noThread);
    }
    return serve(ctx);
}

MaybeError runWorker(const Context& ctx, const WorkerOptions& options) {
    Worker w(options);
    return w.run(ctx);
}

} // namespace corvane::tools::assistant

/*
 * Drives one assistant conversation from the command line and prints its states as JSON.
 * runAskCommand sorts out the flags and either hands over to the list or delete command or runs an
 * askRun. askRun::run then dials, opens or resumes a conversation, starts watching it, waits out a
 * turn already under way, sends the request and follows until that turn settles. The follow loop
 * is fed by two queues, daemon updates and signals, which share one notifier, while conv_ and
 * seen_ carry the state it has reached.
 */
#include "internal/cli/ai/AskList.hpp"
#include "internal/cli/shell/Commands.hpp"
#include "internal/cli/shell/Signals.hpp"
#include "internal/cli/shell/parser/Errors.hpp"
#include "pkg/corvane/Client.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <csignal>
#include <ostream>
#include <set>

namespace corvane::tools::cli {

namespace {

struct askOptions {
    bool yes = false;
    bool cont = false;
    bool list = false;
    std::string provider;
    std::string model;
    std::string remove;
    // Tells --delete with an empty id from no --delete at all; remove is empty in both cases.
    bool removeGiven = false;
    std::string request;
};

class askRun {
public:
    askRun(App& app, const askOptions& opts, std::shared_ptr<StreamQueue<int>> interrupts)
        : app_(app), opts_(opts), interrupts_(std::move(interrupts)) {}

    MaybeError run(const Context& cmdCtx);

private:
    v1::ApprovalMode wanted() const { return opts_.yes ? v1::APPROVAL_MODE_AUTO : v1::APPROVAL_MODE_ASK; }
    MaybeError open();
    MaybeError watch();
    MaybeError follow(uint64_t after);
    // Done, failed, or neither (keep following).
    std::optional<MaybeError> handle(const v1::Conversation& conv, uint64_t after);
    MaybeError interrupt(int count);
    MaybeError end();
    MaybeError watchEnded(const Error& err);
    MaybeError answer(const v1::PendingAction& pending);
    MaybeError settled(const MaybeError& err);
    bool over() const {
        return conv_.state() == v1::CONVERSATION_ENDED || conv_.state() == v1::CONVERSATION_FAILED;
    }

    template <class Resp, class Fn> Result<Resp> call(Fn&& fn) {
        return client_->call<Resp>(ctx_, std::forward<Fn>(fn));
    }

    App& app_;
    askOptions opts_;
    std::shared_ptr<StreamQueue<int>> interrupts_;
    Context ctx_;
    std::shared_ptr<Client> client_;
    v1::Conversation conv_;
    std::unique_ptr<ServerStream<v1::Conversation>> stream_;
    // Set on both queues, so one wait in follow wakes for an update or a signal.
    std::shared_ptr<Notifier> notifier_ = std::make_shared<Notifier>();
    // Highest sequence number taken in; handle drops states at or below it.
    uint64_t seen_ = 0;
    std::set<std::string> answered_;
    // Counts over the whole run, so a Ctrl-C during the earlier turn and one during the request
    // make two.
    int interruptsHandled_ = 0;
};

// With --continue, takes the newest open conversation and brings its approval mode in line with
// --yes; when none is open it falls through and starts one. The provider and model options reach
// just a new conversation. conv_ and seen_ are set on both paths before watch runs.
MaybeError askRun::open() {
    if (opts_.cont) {
        auto list = listConversations(ctx_, *client_);
        if (!list) {
            return app_.notRunning(list.error());
        }
        if (const v1::Conversation* found = newestOpenConversation(*list)) {
            conv_ = *found;
            if (conv_.mode() != wanted()) {
                v1::SetApprovalModeRequest req;
                req.set_conversation_id(conv_.conversation_id());
                req.set_mode(wanted());
                auto set = call<v1::Conversation>([&](grpc::ClientContext* cc, v1::Conversation* resp) {
                    return client_->AssistantStub().SetApprovalMode(cc, req, resp);
                });
                if (!set) {
                    return app_.notRunning(set.error());
                }
                conv_ = *set;
            }
            seen_ = conv_.seq();
            return std::nullopt;
        }
    }
    v1::StartConversationRequest req;
    req.set_provider(opts_.provider);
    req.set_model(opts_.model);
    req.set_mode(wanted());
    auto started = call<v1::Conversation>([&](grpc::ClientContext* cc, v1::Conversation* resp) {
        return client_->AssistantStub().StartConversation(cc, req, resp);
    });
    if (!started) {
        return app_.notRunning(started.error());
    }
    conv_ = *started;
    seen_ = conv_.seq();
    return std::nullopt;
}

// Subscribes from the state open left in conv_, so it must come after open, and before the message
// is sent, so that the states the request brings are not missed.
MaybeError askRun::watch() {
    v1::WatchConversationRequest req;
    req.set_conversation_id(conv_.conversation_id());
    req.set_since_seq(conv_.seq());
    auto s = client_->stream<v1::Conversation>(ctx_, 64, [&](grpc::ClientContext* cc) {
        return client_->AssistantStub().WatchConversation(cc, req);
    });
    if (!s) {
        return app_.notRunning(s.error());
    }
    stream_ = std::move(*s);
    stream_->queue().setNotifier(notifier_);
    interrupts_->setNotifier(notifier_);
    return std::nullopt;
}

// Treats FAILED_PRECONDITION as success: the answer or stop came when the conversation was not in
// a state to take it, and the stream is left to show where it stands.
MaybeError askRun::settled(const MaybeError& err) {
    if (!err || Code(*err) == "FAILED_PRECONDITION") {
        return std::nullopt;
    }
    return app_.notRunning(*err);
}

MaybeError askRun::answer(const v1::PendingAction& pending) {
    if (pending.call_id().empty() || answered_.count(pending.call_id()) > 0) {
        return std::nullopt;
    }
    // Recorded before the call, so a state repeating this call id is not answered a second time,
    // whether or not the call succeeds.
    answered_.insert(pending.call_id());
    // This command has no view to run such a tool in, so the tool call is answered with an error
    // result instead of being left pending.
    if (pending.view_tool()) {
        v1::AnswerViewToolRequest req;
        req.set_conversation_id(conv_.conversation_id());
        req.set_call_id(pending.call_id());
        req.set_result_text("corv ask has no view");
        req.set_is_error(true);
        auto r = call<v1::Conversation>([&](grpc::ClientContext* cc, v1::Conversation* resp) {
            return client_->AssistantStub().AnswerViewTool(cc, req, resp);
        });
        return settled(r.maybeError());
    }
    v1::ResolveActionRequest req;
    req.set_conversation_id(conv_.conversation_id());
    req.set_call_id(pending.call_id());
    // Declines without asking: --yes works through the conversation's mode, not here.
    req.set_approve(false);
    auto r = call<v1::Conversation>([&](grpc::ClientContext* cc, v1::Conversation* resp) {
        return client_->AssistantStub().ResolveAction(cc, req, resp);
    });
    return settled(r.maybeError());
}

// Three outcomes in one type: an empty optional means keep following, a MaybeError without an
// error means the turn is done, and one with an error ends the run.
std::optional<MaybeError> askRun::handle(const v1::Conversation& conv, uint64_t after) {
    if (conv.seq() <= seen_) {
        return std::nullopt;
    }
    seen_ = conv.seq();
    conv_ = conv;
    if (auto failed = app_.printJSON(conv)) {
        return failed;
    }
    switch (conv.state()) {
    case v1::CONVERSATION_IDLE:
        // An idle state is the end of the turn just when it is newer than after. If the message
        // was accepted at 12, idle at 12 still belongs to the time before the reply, and idle at
        // 15 ends it.
        if (conv.seq() > after) {
            return MaybeError();
        }
        return std::nullopt;
    case v1::CONVERSATION_WAITING:
        if (auto failed = answer(conv.pending())) {
            return failed;
        }
        return std::nullopt;
    case v1::CONVERSATION_ENDED:
        return MaybeError(Error::exit(1,
                                      "the conversation ended before the assistant finished its turn; start "
                                      "another with: corv ask"));
    case v1::CONVERSATION_FAILED: {
        std::string text = conv.error().message().empty() ? "the assistant failed" : conv.error().message();
        if (!conv.error().code().empty()) {
            text += " [" + conv.error().code() + "]";
        }
        return MaybeError(Error::exit(1, text));
    }
    default:
        return std::nullopt;
    }
}

// Exits with 130, the usual status for an interrupted command, even when the conversation was over
// already and there was nothing to end. A failed call gives its own error instead.
MaybeError askRun::end() {
    if (!over()) {
        v1::ConversationRef ref;
        ref.set_conversation_id(conv_.conversation_id());
        auto r = call<v1::Conversation>([&](grpc::ClientContext* cc, v1::Conversation* resp) {
            return client_->AssistantStub().EndConversation(cc, ref, resp);
        });
        if (!r) {
            return app_.notRunning(r.error());
        }
        *app_.Stderr << "Ended the conversation.\n";
    }
    return Error::exit(130, "");
}

// The first Ctrl-C stops the turn and lets follow go on, so the run can still end normally on the
// idle state. From the second on, the conversation is ended.
MaybeError askRun::interrupt(int count) {
    if (count > 1) {
        return end();
    }
    if (over()) {
        return std::nullopt;
    }
    *app_.Stderr << app_.ErrStyle.Muted("Stopping the assistant; Ctrl-C again ends the conversation") << "\n";
    v1::ConversationRef ref;
    ref.set_conversation_id(conv_.conversation_id());
    auto r = call<v1::Conversation>([&](grpc::ClientContext* cc, v1::Conversation* resp) {
        return client_->AssistantStub().StopTurn(cc, ref, resp);
    });
    return settled(r.maybeError());
}

// DoneError is a stream that closed in order, which is still a failure here: follow returns
// earlier when the turn finishes.
MaybeError askRun::watchEnded(const Error& err) {
    if (!err.is<DoneError>()) {
        return app_.notRunning(err);
    }
    return Error::exit(
        1, "the daemon stopped sending the conversation before the assistant finished; see where it "
           "stands with: corv ask --continue");
}

MaybeError askRun::follow(uint64_t after) {
    // The state in conv_ may have come from a call and not through handle, so an action it waits
    // on is answered here; answer skips one it has dealt with.
    if (conv_.state() == v1::CONVERSATION_WAITING) {
        if (auto failed = answer(conv_.pending())) {
            return failed;
        }
    }
    auto& updates = stream_->queue();
    for (;;) {
        // Read before both queues are polled: a push that lands between an empty poll and the wait
        // has then changed the generation, so the wait returns at once instead of sleeping through
        // it.
        const uint64_t gen = notifier_->generation();
        int sig = 0;
        // Signals are polled first on each round, so a steady flow of updates cannot hold up a
        // Ctrl-C.
        if (interrupts_->tryPop(sig) == Take::Value) {
            // SIGTERM leaves at once and without a call to the daemon, so the conversation is not
            // ended.
            if (sig == SIGTERM) {
                return Error::exit(130, "");
            }
            ++interruptsHandled_;
            if (auto failed = interrupt(interruptsHandled_)) {
                return failed;
            }
            continue;
        }
        v1::Conversation conv;
        const Take t = updates.tryPop(conv);
        if (t == Take::Value) {
            if (auto result = handle(conv, after)) {
                return *result;
            }
            continue;
        }
        if (t == Take::Closed) {
            const auto final = updates.final();
            return watchEnded(final && *final ? **final : Error::done());
        }
        notifier_->wait(gen, Clock::time_point::max(), std::stop_token());
    }
}

MaybeError askRun::run(const Context& cmdCtx) {
    (void)cmdCtx;
    // Ctrl-C is the harness's own business: the run's calls are not cancelled with the command.
    auto [ctx, cancel] = WithCancel(Context());
    ctx_ = ctx;
    // Runs on every return path below, in a fixed order: the context is cancelled first, then the
    // stream goes, and the client it was made from is closed last.
    struct Cleanup {
        askRun* r;
        CancelFunc cancel;
        ~Cleanup() {
            cancel();
            r->stream_.reset();
            if (r->client_) {
                (void)r->client_->Close();
            }
        }
    } cleanup{this, cancel};
    auto client = app_.dial(ctx_);
    if (!client) {
        return app_.notRunning(client.error());
    }
    client_ = *client;
    if (auto failed = open()) {
        return failed;
    }
    if (auto failed = watch()) {
        return failed;
    }
    // A continued conversation may be in the middle of a turn. That turn is followed to its idle
    // state first, so the request starts one of its own.
    if (conv_.state() != v1::CONVERSATION_IDLE) {
        if (auto failed = follow(conv_.seq())) {
            return failed;
        }
    }
    v1::SendMessageRequest req;
    req.set_conversation_id(conv_.conversation_id());
    req.set_text(opts_.request);
    auto sent = call<v1::Conversation>([&](grpc::ClientContext* cc, v1::Conversation* resp) {
        return client_->AssistantStub().SendMessage(cc, req, resp);
    });
    if (!sent) {
        return app_.notRunning(sent.error());
    }
    return follow(sent->seq());
}

MaybeError runAskCommand(const Context& ctx, App& app, askOptions opts,
                         const std::vector<std::string>& args) {
    if (!args.empty()) {
        // MaximumNArgs(1) makes the request a single argument, so one of several words has to be
        // quoted. Blank text is refused here, ahead of the checks that look at hasRequest.
        opts.request = std::string(TrimSpace(args[0]));
        if (opts.request.empty()) {
            return usageError(
                Error::text("the request is empty; say what you want, such as: corv ask \"tune to 146.52\""));
        }
    }
    const bool hasRequest = !opts.request.empty();
    if (opts.list && opts.removeGiven) {
        return usageError(Error::text("--list and --delete are separate runs of corv ask; give one"));
    }
    if ((opts.list || opts.removeGiven) && opts.cont) {
        return usageError(
            Error::text("--continue carries on a conversation, which --list and --delete do not; give one"));
    }
    if (opts.list) {
        if (hasRequest) {
            return usageError(Error::text("--list takes no request; run corv ask --list on its own"));
        }
        return runAskList(ctx, app);
    }
    if (opts.removeGiven) {
        if (hasRequest) {
            return usageError(Error::text("--delete takes no request; run corv ask --delete " + opts.remove +
                                          " on its own"));
        }
        return runAskDelete(ctx, app, opts.remove, opts.yes);
    }
    if (!hasRequest) {
        return usageError(
            Error::text("corv ask needs a request, such as: corv ask --yes \"tune to 146.52\""));
    }
    auto interrupts = std::make_shared<StreamQueue<int>>(2);
    // Subscribed before run, so a Ctrl-C while dialling is queued and acted on once follow starts.
    subscribeSignals(queueSignals(interrupts));
    askRun run(app, opts, interrupts);
    MaybeError result = run.run(ctx);
    unsubscribeSignals();
    return result;
}

} // namespace

CommandPtr newAskCommand(App& app) {
    auto c = std::make_unique<Command>();
    c->Use = "ask [request]";
    c->Short = "The assistant's test harness";
    c->Long =
        "ask drives one assistant conversation in the daemon for scripted runs: it sends the request to a\n"
        "new conversation (or, with --continue, the newest open one) and prints every state of the\n"
        "conversation as one line of JSON. Actions that wait for approval are declined unless --yes\n"
        "allows everything. Ctrl-C stops the turn; a second Ctrl-C ends the conversation.";
    c->Example = "  corv ask --yes \"tune to the NOAA weather radio\"\n  corv ask --list";
    c->Hidden = true;
    c->Args = MaximumNArgs(1);
    // The flags write through raw pointers into this struct, and the Run closure shares its
    // ownership, which keeps it alive as long as the closure is.
    auto opts = std::make_shared<askOptions>();
    Flag yes = boolFlag("yes", &opts->yes,
                        "allow everything the assistant asks to do, and --delete, without a question");
    yes.shorthand = 'y';
    c->AddFlag(std::move(yes));
    c->AddFlag(boolFlag(
        "continue", &opts->cont,
        "carry on the newest idle conversation, from before a restart too, instead of starting one"));
    c->AddFlag(boolFlag("list", &opts->list, "list the conversations the daemon keeps, newest first"));
    Flag del =
        textFlag("delete", &opts->remove, "delete a conversation and its files, by id or the start of one");
    del.valueType = "id";
    c->AddFlag(std::move(del));
    c->AddFlag(textFlag("provider", &opts->provider,
                        "the provider a new conversation calls (default: corv ai use assistant's)"));
    c->AddFlag(textFlag("model", &opts->model,
                        "the model a new conversation calls (default: corv ai use assistant's)"));
    c->Run = [&app, opts](const Context& ctx, Command& cmd, const std::vector<std::string>& args) {
        askOptions o = *opts;
        o.removeGiven = cmd.FlagChanged("delete");
        return runAskCommand(ctx, app, o, args);
    };
    return c;
}

} // namespace corvane::tools::cli

/*
 * Runs one turn of the conversation: runTurn asks the model for a response, hands each tool use to
 * runCall, records the results and asks again until the model makes no call or the turn is cut
 * off. Model requests and radio tools run on a second thread through during, while the worker's
 * thread keeps taking stop and mode events; approvals and view answers are awaited in waitFor. One
 * v1::Turn collects text and calls and is written after each visible change. An interrupt travels
 * up as a value: stopped ends the turn normally, while closed returns an error without a last
 * write.
 */
#include "internal/assistant/Json.hpp"
#include "internal/assistant/WorkerState.hpp"

#include <atomic>

namespace corvane::tools::assistant {

namespace {

constexpr const char* kStoppedBeforeRan = "the user stopped the turn before this ran";
// The 40 is not derived from kMaxSteps, so a change of that limit has to be made here too.
constexpr const char* kStepLimitNote =
    "(The assistant stopped after 40 steps without finishing. Ask again to go on.)";

struct CutShort {
    v1::StopReason reason;
    const char* note;
};

// Returns null for a stop reason that does not cut the response short, and runTurn then goes on
// with its tool uses. The two results are static, so the pointer stays valid.
const CutShort* cutShort(const std::string& stopReason) {
    static const CutShort maxTokens{
        v1::STOP_REASON_MAX_TOKENS,
        "(The response reached the model's output limit and was cut off. Ask again, "
        "for less at once.)"};
    static const CutShort refusal{v1::STOP_REASON_REFUSAL, "(The model declined to answer this.)"};
    if (stopReason == "max_tokens") {
        return &maxTokens;
    }
    if (stopReason == "refusal") {
        return &refusal;
    }
    return nullptr;
}

void addText(v1::Turn& turn, const std::string& text) {
    // Puts a blank line between the texts of successive steps, and none when either side is empty.
    if (!turn.text().empty() && !text.empty()) {
        turn.mutable_text()->append("\n\n");
    }
    turn.mutable_text()->append(text);
}

Block resultBlock(const Block& use, std::string content, bool isError) {
    return toolResultBlock(use.id, std::move(content), isError);
}

} // namespace

std::string replyTurnID(const std::string& id) {
    // "t7" gives "t8", while "t" or "abc" gets the suffix, as in "abc-a". At most 18 digits are
    // accepted, which keeps stoull and the added one within 64 bits.
    if (id.size() >= 2 && id[0] == 't' && id.size() <= 19) {
        bool digits = true;
        for (size_t i = 1; i < id.size(); ++i) {
            digits = digits && id[i] >= '0' && id[i] <= '9';
        }
        if (digits) {
            return "t" + std::to_string(std::stoull(id.substr(1)) + 1);
        }
    }
    return id + "-a";
}

// Runs step on its own thread and handles events on this one until the step ends or is
// interrupted. Whichever way it returns, the step is no longer running, so callers may read what
// it wrote through captured references.
Result<Interrupt> Worker::during(const Context& ctx, const std::function<void(const Context&)>& step) {
    auto [child, cancel] = WithCancel(ctx);
    std::atomic<bool> ended{false};
    auto n = notifier;
    std::jthread task;
    if (const auto noThread = common::threadStartFailure([&, child = child] {
            task = common::startJThread(opts.threadStart, [&, child](std::stop_token) {
                step(child);
                // Set before the notify, so the loop that wakes up finds it true.
                ended.store(true);
                n->notify();
            });
        })) {
        // Here the step never ran, so there is nothing to join.
        cancel();
        return Error::text("the thread that runs the turn's step could not start: " + *noThread);
    }
    const auto finish = [&](Interrupt i) {
        // Cancel has to come before join: after a stop the step may still be in a long call, and
        // the join waits until it returns.
        cancel();
        task.join();
        return i;
    };
    for (;;) {
        // Read before the checks, so a notify that lands between them and the wait below has
        // already moved the generation on and is not slept through.
        const uint64_t seen = n->generation();
        // Tested before the events, so a step that has finished counts as finished even when a
        // stop is already queued.
        if (ended.load()) {
            return finish(Interrupt::none);
        }
        if (ctx.done()) {
            return finish(Interrupt::closed);
        }
        v1::WorkerEvent event;
        const Take t = events->tryPop(event);
        if (t == Take::Closed) {
            return finish(Interrupt::closed);
        }
        if (t == Take::Value) {
            if (event.has_stop()) {
                return finish(Interrupt::stopped);
            }
            if (event.has_set_mode()) {
                setMode(event.set_mode().mode());
            } else {
                logf("ignored " + eventName(event) + " while the turn runs");
            }
            // Goes round again without waiting, which empties the queue before the thread sleeps.
            continue;
        }
        n->wait(seen, ctx.deadline(), ctx.stopToken());
    }
}

// Blocks until the answer for callID arrives: an approval when view is false, a client's view
// answer when it is true. The event is present only with Interrupt::none.
std::pair<std::optional<v1::WorkerEvent>, Interrupt> Worker::waitFor(const Context& ctx,
                                                                     const std::string& callID, bool view) {
    for (;;) {
        v1::WorkerEvent event;
        const Take t = events->pop(event, ctx);
        if (t != Take::Value) {
            return {std::nullopt, Interrupt::closed};
        }
        if (event.has_stop()) {
            return {std::nullopt, Interrupt::stopped};
        }
        if (event.has_set_mode()) {
            setMode(event.set_mode().mode());
            // Switching to auto while an approval is pending approves that call, as nobody may
            // answer it any more. The made-up answer has scope ONCE, so it leaves no grant for the
            // conversation. A view call still needs the client's data and goes on waiting.
            if (!view && policy.mode == v1::APPROVAL_MODE_AUTO) {
                v1::WorkerEvent made;
                made.mutable_resolved()->set_call_id(callID);
                made.mutable_resolved()->set_approved(true);
                made.mutable_resolved()->set_scope(v1::APPROVAL_SCOPE_ONCE);
                return {made, Interrupt::none};
            }
            continue;
        }
        if (!view && event.has_resolved() && event.resolved().call_id() == callID) {
            return {event, Interrupt::none};
        }
        if (view && event.has_view_answer() && event.view_answer().call_id() == callID) {
            return {event, Interrupt::none};
        }
        // An answer for another call, say c4 while c5 is pending, is dropped here and not kept for
        // later.
        logf("ignored " + eventName(event) + " while waiting on " + callID);
    }
}

// Runs on the thread that during starts. It wraps set and tune so that the undo object learns what
// they changed.
ToolResult Worker::execute(const Context& ctx, const std::string& tool, const nlohmann::json& args,
                           const std::string& raw) {
    const ToolCaller caller = [&](const std::string& name, const std::string& arguments) {
        return tools->call(ctx, name, arguments);
    };
    if (tool == "set") {
        // Has to be read before the call, since afterwards the replaced values are gone.
        const auto before = readState(caller);
        ToolResult r = caller("set", raw);
        undo.noteSet(before, args, r);
        return r;
    }
    if (tool == "tune") {
        ToolResult r = caller("tune", raw);
        undo.noteTune(r);
        return r;
    }
    if (tool == "undo") {
        // undo is not a tool of the server; it makes its own calls through the same caller.
        return undo.undo(caller);
    }
    return caller(tool, raw);
}

Result<Worker::CallOutcome> Worker::viewCall(const Context& ctx, v1::Turn& turn, int index,
                                             const Block& use) {
    auto* call = turn.mutable_tools(index);
    call->set_state(v1::TOOL_CALL_AWAITING_CLIENT);
    // The client learns of the call from this write, so it has to come before the wait.
    if (auto failed = write(turn)) {
        return *failed;
    }
    auto [event, interrupt] = waitFor(ctx, call->call_id(), true);
    call = turn.mutable_tools(index);
    if (interrupt != Interrupt::none) {
        call->set_state(v1::TOOL_CALL_REFUSED);
        call->set_result_text("stopped");
        // Once the session is closed the refused state is set but not written.
        if (interrupt != Interrupt::closed) {
            if (auto failed = write(turn)) {
                return *failed;
            }
        }
        return CallOutcome{{}, interrupt};
    }
    const auto& answer = event->view_answer();
    call->set_state(v1::TOOL_CALL_DONE);
    call->set_result_text(answer.result_text());
    call->set_result_json(answer.result_json());
    call->set_is_error(answer.is_error());
    // A view answer counts as received text whatever the client sent, errors included, so the
    // policy is told before the model sees it.
    policy.received();
    const ToolResult r{answer.result_text(), answer.result_json(), answer.is_error()};
    if (auto failed = write(turn)) {
        return *failed;
    }
    return CallOutcome{resultBlock(use, modelContent(r, true), answer.is_error()), Interrupt::none};
}

// Takes one tool use from the model to a result block. Calls that are unknown, malformed or
// declined come back as error blocks with Interrupt::none, so the turn goes on and the model can
// react; only a failed write or a thread that did not start ends in an error.
Result<Worker::CallOutcome> Worker::runCall(const Context& ctx, v1::Turn& turn, const Block& use) {
    nlohmann::json args = nlohmann::json::object();
    bool bad = false;
    if (!use.input.empty()) {
        try {
            auto parsed = nlohmann::json::parse(use.input);
            if (parsed.is_object()) {
                args = std::move(parsed);
            } else if (!parsed.is_null()) {
                // Empty input and null count as no arguments; an array, a number or a string is
                // refused below.
                bad = true;
            }
        } catch (const std::exception&) {
            bad = true;
        }
    }
    // Lets a tuned channel outlive the conversation, as the system prompt promises. A keep given
    // by the model, false included, is left alone.
    if (use.name == "tune" && !args.contains("keep")) {
        args["keep"] = true;
    }
    const std::string argsJSON = dumpJSON(args);
    // Calls that are refused later are numbered and added to the turn as well, so the user sees
    // them.
    ++calls;
    const int index = turn.tools_size();
    auto* call = turn.add_tools();
    call->set_call_id("c" + std::to_string(calls));
    call->set_tool(use.name);
    call->set_arguments_json(argsJSON);
    call->set_state(v1::TOOL_CALL_RUNNING);
    call->set_at_ns(nowNs());
    const std::string callID = call->call_id();

    const auto doneWithError = [&](const std::string& text) -> Result<CallOutcome> {
        auto* c = turn.mutable_tools(index);
        c->set_state(v1::TOOL_CALL_DONE);
        c->set_is_error(true);
        c->set_result_text(text);
        if (auto failed = write(turn)) {
            return *failed;
        }
        return CallOutcome{resultBlock(use, text, true), Interrupt::none};
    };
    if (!tools->isServer(use.name) && !tools->isView(use.name) && use.name != "undo") {
        return doneWithError("there is no tool called " + use.name);
    }
    if (bad) {
        // args is not what the model sent in this case, so its raw input is shown instead.
        call->set_arguments_json(use.input);
        return doneWithError("the arguments are not a JSON object");
    }
    if (tools->isView(use.name)) {
        return viewCall(ctx, turn, index, use);
    }
    // The check sees the arguments with the keep default filled in, the same ones that are shown
    // to the user and sent to the tool.
    const Decision decision = policy.check(use.name, args, tools->isWrite(use.name));
    if (decision.asks()) {
        call->set_state(v1::TOOL_CALL_AWAITING_APPROVAL);
        call->set_reason(decision.reason);
        for (const auto s : decision.offers) {
            call->add_offers(s);
        }
        if (auto failed = write(turn)) {
            return *failed;
        }
        auto [event, interrupt] = waitFor(ctx, callID, false);
        call = turn.mutable_tools(index);
        if (interrupt != Interrupt::none) {
            call->set_state(v1::TOOL_CALL_REFUSED);
            call->set_result_text("stopped");
            if (interrupt != Interrupt::closed) {
                if (auto failed = write(turn)) {
                    return *failed;
                }
            }
            return CallOutcome{{}, interrupt};
        }
        const auto& resolution = event->resolved();
        if (!resolution.approved()) {
            call->set_state(v1::TOOL_CALL_REFUSED);
            call->set_result_text("the user declined");
            if (auto failed = write(turn)) {
                return *failed;
            }
            // The model is told of the refusal as a failed result, and the turn continues.
            return CallOutcome{resultBlock(use, "the user declined", true), Interrupt::none};
        }
        Grant grant;
        if (policy.resolve(decision, callID, resolution, grant)) {
            recordGrant(grant);
        } else if (resolution.scope() == v1::APPROVAL_SCOPE_CONVERSATION) {
            logf(callID + " was approved for the conversation, which it did not offer; allowed once");
        }
        call->set_state(v1::TOOL_CALL_RUNNING);
    } else {
        call->set_reason(decision.reported);
        call->set_allowed_by(decision.allowedBy);
    }
    // Shows the call as running, with the reason or the approval that let it run, before anything
    // happens on the radio.
    if (auto failed = write(turn)) {
        return *failed;
    }
    // Written by the step's thread and read only after during has joined it.
    ToolResult result;
    const Result<Interrupt> ran =
        during(ctx, [&](const Context& stepCtx) { result = execute(stepCtx, use.name, args, argsJSON); });
    call = turn.mutable_tools(index);
    if (!ran.ok()) {
        // The call was shown running: it ends as an error before the worker fails.
        call->set_state(v1::TOOL_CALL_DONE);
        call->set_is_error(true);
        call->set_result_text(ran.error().message());
        if (auto failed = write(turn)) {
            return *failed;
        }
        // The error outcome ends the whole turn, unlike a tool that merely reports an error.
        return fail("INTERNAL", ran.error().message());
    }
    const Interrupt interrupt = *ran;
    if (interrupt != Interrupt::none) {
        call->set_state(v1::TOOL_CALL_DONE);
        call->set_is_error(true);
        call->set_result_text("stopped");
        if (interrupt != Interrupt::closed) {
            if (auto failed = write(turn)) {
                return *failed;
            }
        }
        return CallOutcome{{}, interrupt};
    }
    // Reached only by calls that were not interrupted; a stopped call is not reported to the
    // policy.
    policy.ran(use.name, args, result);
    call->set_state(v1::TOOL_CALL_DONE);
    call->set_result_text(result.text);
    call->set_result_json(result.json);
    call->set_is_error(result.isError);
    if (auto failed = write(turn)) {
        return *failed;
    }
    return CallOutcome{resultBlock(use, forModel(use.name, result), result.isError), Interrupt::none};
}

// Each pass of the loop is one model response plus the calls it asks for. The results are recorded
// before the next request, which sends the transcript again.
MaybeError Worker::runTurn(const Context& ctx, const v1::UserMessage& user) {
    policy.beginTurn();
    v1::Turn turn;
    turn.set_turn_id(replyTurnID(user.turn_id()));
    turn.set_role(v1::ROLE_ASSISTANT);
    turn.set_at_ns(nowNs());
    record("user", {textBlock(user.text())});
    // Written while still empty, so the reply's turn exists for clients before the model has
    // answered.
    if (auto failed = write(turn)) {
        return failed;
    }
    const auto finish = [&](v1::StopReason reason) -> MaybeError {
        turn.set_done(true);
        turn.set_stop_reason(reason);
        return write(turn);
    };
    for (int step = 0;; ++step) {
        // Checked before the request, so the model is asked at most kMaxSteps times and the
        // results of the last calls are already recorded.
        if (step == kMaxSteps) {
            addText(turn, kStepLimitNote);
            return finish(v1::STOP_REASON_STEP_LIMIT);
        }
        std::optional<Result<Response>> answer;
        // The step reads this copy on its own thread while during may call setMode on this one.
        const std::string prompt = system;
        const Result<Interrupt> ran = during(ctx, [&](const Context& stepCtx) {
            answer.emplace(model->respond(stepCtx, prompt, tools->defs(), transcript));
        });
        if (!ran.ok()) {
            return fail("INTERNAL", ran.error().message());
        }
        const Interrupt interrupt = *ran;
        // A response that was cut off by the stop is dropped; neither text nor calls of it are
        // recorded.
        if (interrupt == Interrupt::stopped) {
            return finish(v1::STOP_REASON_STOPPED);
        }
        if (interrupt == Interrupt::closed) {
            return closedError();
        }
        if (!*answer) {
            const Error& e = answer->error();
            if (const auto* m = asModelError(e)) {
                return fail(m->code, m->message);
            }
            return fail("PROVIDER_UNAVAILABLE", e.message());
        }
        const Response& r = answer->value();
        // Comes before the stop reason is looked at, so a cut or refused response is counted too.
        reportUsage(r.usage);
        if (const CutShort* cut = cutShort(r.stopReason)) {
            const std::string text = r.text();
            if (!text.empty()) {
                // Only the text is kept. Tool uses of a cut response are not run, and recording
                // them would leave calls without results.
                record("assistant", {textBlock(text)});
            }
            addText(turn, text);
            addText(turn, cut->note);
            return finish(cut->reason);
        }
        if (!r.content.empty()) {
            // Records the tool uses together with the text, since each result recorded later
            // refers to the id of its use.
            record("assistant", r.content);
        }
        addText(turn, r.text());
        const auto uses = r.toolUses();
        if (uses.empty()) {
            return finish(v1::STOP_REASON_COMPLETED);
        }
        // Shows the text of this step before its calls start, as a call may wait long for an
        // approval.
        if (auto failed = write(turn)) {
            return failed;
        }
        std::vector<Block> results;
        for (size_t i = 0; i < uses.size(); ++i) {
            auto outcome = runCall(ctx, turn, uses[i]);
            if (!outcome) {
                // Leaves this step's tool uses without recorded results, a gap that
                // answerDanglingCalls fills when a transcript is parsed.
                return outcome.error();
            }
            if (outcome->interrupt != Interrupt::none) {
                // With three uses and a stop during the second, the first keeps its real result
                // and the second and third get this error. Every use is thus answered, and the
                // conversation can go on from here.
                for (size_t k = i; k < uses.size(); ++k) {
                    results.push_back(resultBlock(uses[k], kStoppedBeforeRan, true));
                }
                record("user", results);
                if (outcome->interrupt == Interrupt::stopped) {
                    return finish(v1::STOP_REASON_STOPPED);
                }
                return closedError();
            }
            results.push_back(std::move(outcome->result));
        }
        // All results of one response go into a single user message, the place where
        // answerDanglingCalls looks for them.
        record("user", results);
    }
}

} // namespace corvane::tools::assistant

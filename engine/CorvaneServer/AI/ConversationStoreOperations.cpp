// What clients do to conversations: start, send, resolve, answer a view tool, set the mode, stop a
// turn, end and delete. Each tells the worker first and then commits, in one locked phase, so the
// worker sees the actions in the order the store accepted them.

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include <google/protobuf/util/message_differencer.h>

#include "CorvaneServer/AI/ConversationStore.hpp"
#include "CorvaneServer/AI/CredentialStore.hpp"
#include "CorvaneServer/DaemonEnvironment.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/ULID.hpp"
#include "EngineCore/WallClock.hpp"
#include "common/providers/Providers.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;
using engine::EngineError;

namespace {

std::string trimmed(std::string_view text) {
    return std::string(trimmedWhitespace(text));
}

// Every value but AUTO becomes ASK, so an unset or unknown mode falls to the one that asks.
v1::ApprovalMode normalised(v1::ApprovalMode mode) {
    return mode == v1::APPROVAL_MODE_AUTO ? v1::APPROVAL_MODE_AUTO : v1::APPROVAL_MODE_ASK;
}

const char* modeWord(v1::ApprovalMode mode) {
    return mode == v1::APPROVAL_MODE_AUTO ? "auto" : "ask";
}

// Gives the first half of a refusal, to which callers add their own, as in "the conversation has
// ended; its mode cannot change". The default also covers states without a case of their own.
std::string why(v1::ConversationState state) {
    switch (state) {
    case v1::CONVERSATION_THINKING:
        return "the assistant is on a turn";
    case v1::CONVERSATION_WAITING:
        return "the assistant is waiting for an answer to a call";
    case v1::CONVERSATION_ENDED:
        return "the conversation has ended";
    case v1::CONVERSATION_FAILED:
        return "the conversation has failed";
    default:
        return "the conversation is idle";
    }
}

bool hasEnded(v1::ConversationState state) {
    return state == v1::CONVERSATION_ENDED || state == v1::CONVERSATION_FAILED;
}

// A turn stays open while one of its calls waits for an answer, so WAITING counts as well as
// THINKING.
bool onTurn(v1::ConversationState state) {
    return state == v1::CONVERSATION_THINKING || state == v1::CONVERSATION_WAITING;
}

void requireIdle(const v1::Conversation& conversation) {
    if (conversation.state() != v1::CONVERSATION_IDLE)
        throw EngineError::failedPrecondition(why(conversation.state()) +
                                                  "; a message can be sent when it is idle",
                                              conversation.conversation_id());
}

// Runs before the model is looked up and a worker is started, so a bad list is refused at no cost.
// A tool whose name is already in the set fails the insert, and the error names it.
void validate(const google::protobuf::RepeatedPtrField<v1::ViewTool>& tools) {
    std::set<std::string> seen;
    for (const auto& tool : tools) {
        if (tool.name().empty())
            throw EngineError::invalidArgument("a view tool has no name", "view_tools");
        if (!seen.insert(tool.name()).second)
            throw EngineError::invalidArgument("two view tools are called " + tool.name(), tool.name());
    }
}

EngineError workerGone(const std::string& id) {
    return EngineError::internalError("the assistant's worker has gone", id);
}

EngineError stopping(const std::string& target) {
    return EngineError::failedPrecondition("the daemon is stopping", target);
}

} // namespace

std::string ConversationStore::words(v1::ApprovalScope scope) {
    switch (scope) {
    case v1::APPROVAL_SCOPE_ONCE:
        return "once";
    case v1::APPROVAL_SCOPE_CONVERSATION:
        return "for the conversation";
    default:
        return "with scope " + std::to_string(static_cast<int>(scope));
    }
}

// Picks the provider and model: the request goes first, then the "assistant" feature's choice. A
// request for provider A alone, with the feature set to provider B, gives A and an empty model,
// which leaves the choice to the worker. A request with a model alone keeps that model and takes
// the feature's provider.
std::pair<std::string, std::string>
ConversationStore::resolveModel(const v1::StartConversationRequest& request) {
    const std::string provider = trimmed(request.provider());
    const std::string model = trimmed(request.model());
    const v1::AIState state = credentials_->snapshot();
    // Points into state, the local copy of the credential snapshot, so it must not outlive it.
    const v1::FeatureModel* chosen = nullptr;
    for (const auto& feature : state.features()) {
        if (feature.feature() == "assistant") {
            chosen = &feature;
            break;
        }
    }
    if (!provider.empty()) {
        if (!model.empty())
            return {provider, model};
        // The feature's model is used only when its provider is the one asked for, as a model name
        // means something only to its own provider.
        if (chosen != nullptr && chosen->provider() == provider)
            return {provider, chosen->model()};
        return {provider, ""};
    }
    if (chosen != nullptr && !chosen->provider().empty())
        return {chosen->provider(), model.empty() ? chosen->model() : model};
    // Reached when neither the request nor the feature names a provider, even if the request names
    // a model.
    const std::vector<v1::Credential> keys(state.credentials().begin(), state.credentials().end());
    throw EngineError::failedPrecondition(tools::missingModelMessage("assistant", keys), "assistant");
}

v1::SetCredentialRequest ConversationStore::key(const std::string& provider) {
    const auto entry = credentials_->credential(provider);
    if (!entry)
        throw EngineError::credentialMissing(provider);
    // Only a recorded rejection blocks the key; one that was never checked, or whose last check
    // ended in another way, is used.
    if (entry->has_last_check() && entry->last_check().outcome() == v1::CredentialCheck::REJECTED)
        throw EngineError::credentialRejected(provider, entry->last_check().message());
    return credentials_->pluginCredential(provider);
}

// Works in three steps: checks and credentials without the lock, the worker's start without the
// lock, then the entry and its first commit under it. The entry is added only once the worker
// runs, so a failed start leaves nothing for other clients to see.
v1::Conversation ConversationStore::start(const v1::StartConversationRequest& request,
                                          const ClientContext& by) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            throw stopping("");
    }
    validate(request.view_tools());
    const auto [provider, model] = resolveModel(request);
    const v1::SetCredentialRequest credential = key(provider);
    {
        // The stop may have begun during the credential lookups; refusing here saves starting a
        // worker only to stop it again.
        std::lock_guard lock(mutex_);
        if (closed_)
            throw stopping("");
    }
    const std::string id = "conv_" + engine::ULID().string();
    const v1::ApprovalMode mode = normalised(request.mode());
    Started started;
    try {
        started = spawn(id, credential, model, request.view_tools(), mode, false);
    } catch (...) {
        // No entry exists for the id yet, so the directory is all there is to clear, and
        // removeFiles() does nothing if it was never made.
        removeFiles(id);
        throw;
    }
    std::optional<Committed> committed;
    {
        std::unique_lock lock(mutex_);
        if (closed_) {
            // stopAll ran while the worker started and does not know it: stop it here.
            lock.unlock();
            // The lock is released first because stopping a worker waits; it was never put on an
            // entry, so this thread is the one that has to stop and retire it.
            started.worker->stop();
            retire(std::move(started.worker));
            removeFiles(id);
            throw stopping("");
        }
        Entry entry(snapshots_);
        v1::Conversation& conversation = entry.conversation;
        conversation.set_conversation_id(id);
        conversation.set_state(v1::CONVERSATION_IDLE);
        conversation.set_provider(provider);
        conversation.set_model(model);
        *conversation.mutable_started_by() = by.clientInfo();
        conversation.set_started_at_ns(engine::WallClock::nowNs());
        *conversation.mutable_view_tools() = request.view_tools();
        conversation.set_mode(mode);
        entry.worker = std::move(started.worker);
        entry.workerNumber = started.number;
        setSecretLocked(entry, credential.secret());
        // The entry must be in the map before the commit below, which finds it by id.
        entries_.emplace(id, std::move(entry));
        startSweepingLocked();
        log_->info("started {} on {} {} in {} mode for {} {}", id, provider,
                   model.empty() ? "(the worker's default model)" : model, modeWord(mode), by.kind, by.label);
        // The change is empty because the record is already filled in; the commit is what takes
        // the first snapshot and has it saved and published.
        committed = commitLocked(id, [](Entry&) {});
    }
    v1::Conversation result = publish(std::move(committed), by);
    // Called after the lock is released, since it takes the same mutex itself and removes files.
    trimToRetention();
    return result;
}

v1::Conversation ConversationStore::send(const std::string& id, const std::string& text,
                                         const ClientContext& by) {
    std::optional<Committed> committed;
    {
        std::unique_lock lock(mutex_);
        // A first check, so that a busy or ended conversation is refused before a worker is
        // started for it.
        requireIdle(entryLocked(id).conversation);
        const std::string message = trimmed(text);
        if (message.empty())
            throw EngineError::invalidArgument("the message is empty", id);
        // May release the lock while a worker starts, so the entry is looked up only afterwards
        // and its state is checked again. If two sends both pass the first check, one sets
        // THINKING and the second check refuses the other.
        ensureWorkerLocked(lock, id);
        Entry& entry = entryLocked(id);
        requireIdle(entry.conversation);
        if (!entry.worker)
            throw workerGone(id);
        // Worked out before the turn is added and used for both the event and the record, so the
        // worker and the store know the turn by the same id.
        const std::string turnID = nextTurnID(entry.conversation.turns());
        v1::WorkerEvent event;
        event.mutable_user()->set_turn_id(turnID);
        event.mutable_user()->set_text(message);
        entry.worker->send(event);
        committed = commitLocked(id, [&](Entry& changed) {
            v1::Turn& turn = *changed.conversation.add_turns();
            turn.set_turn_id(turnID);
            turn.set_role(v1::ROLE_USER);
            turn.set_text(message);
            turn.set_at_ns(engine::WallClock::nowNs());
            // A user's message arrives whole, so its turn is done from the start.
            turn.set_done(true);
            // Takes the turn's own time rather than reading the clock again, so the two are equal.
            changed.conversation.set_last_turn_at_ns(turn.at_ns());
            changed.conversation.set_state(v1::CONVERSATION_THINKING);
            changed.conversation.clear_pending();
        });
    }
    return publish(std::move(committed), by);
}

// Answers a pending approval. An approval must name a scope the call offers; a decline skips that
// check and is sent with an unspecified scope. In both cases the conversation goes back to
// THINKING, because the turn goes on.
v1::Conversation ConversationStore::resolve(const std::string& id, const std::string& callID, bool approve,
                                            v1::ApprovalScope scope, const ClientContext& by) {
    std::optional<Committed> committed;
    {
        std::lock_guard lock(mutex_);
        Entry& entry = entryLocked(id);
        const v1::Conversation& conversation = entry.conversation;
        // The call id must match the pending one, so a late answer to an earlier call is not
        // applied to the present one. Calls of view tools are refused here because they need a
        // result, which answerView() brings.
        if (conversation.state() != v1::CONVERSATION_WAITING || !conversation.has_pending() ||
            conversation.pending().call_id() != callID || conversation.pending().view_tool())
            throw EngineError::failedPrecondition(id + " is not waiting on an approval for call " + callID,
                                                  id);
        v1::ApprovalScope effective = v1::APPROVAL_SCOPE_UNSPECIFIED;
        if (approve) {
            // An approval without a scope means once, the narrowest of the two named scopes.
            effective = scope == v1::APPROVAL_SCOPE_UNSPECIFIED ? v1::APPROVAL_SCOPE_ONCE : scope;
            std::vector<v1::ApprovalScope> offered;
            for (const int offer : conversation.pending().offers())
                offered.push_back(static_cast<v1::ApprovalScope>(offer));
            // A call that lists no offers can still be allowed once. Asking for the whole
            // conversation then fails with "cannot be allowed for the conversation; it offers
            // once".
            if (offered.empty())
                offered.push_back(v1::APPROVAL_SCOPE_ONCE);
            if (std::find(offered.begin(), offered.end(), effective) == offered.end()) {
                std::string offers;
                for (const auto offer : offered)
                    offers += (offers.empty() ? "" : " or ") + words(offer);
                throw EngineError::invalidArgument("call " + callID + " cannot be allowed " +
                                                       words(effective) + "; it offers " + offers,
                                                   id);
            }
        }
        // Checked before anything changes, so without a worker the call stays pending and the
        // record keeps its seq.
        if (!entry.worker)
            throw workerGone(id);
        v1::WorkerEvent event;
        event.mutable_resolved()->set_call_id(callID);
        event.mutable_resolved()->set_approved(approve);
        event.mutable_resolved()->set_scope(effective);
        entry.worker->send(event);
        if (approve) {
            log_->info("{}: {} {} approved call {} {}", id, by.kind, by.label, callID, words(effective));
        } else {
            log_->info("{}: {} {} declined call {}", id, by.kind, by.label, callID);
        }
        committed = commitLocked(id, [&](Entry& changed) {
            updateCall(changed.conversation, callID, [&](v1::ToolCall& call) {
                call.set_state(approve ? v1::TOOL_CALL_RUNNING : v1::TOOL_CALL_REFUSED);
            });
            changed.conversation.set_last_turn_at_ns(engine::WallClock::nowNs());
            changed.conversation.set_state(v1::CONVERSATION_THINKING);
            changed.conversation.clear_pending();
        });
    }
    return publish(std::move(committed), by);
}

// The counterpart of resolve() for calls a view carries out: it accepts only a pending call marked
// as a view tool's, and passes the result to the worker and into the record.
v1::Conversation ConversationStore::answerView(const v1::AnswerViewToolRequest& request,
                                               const ClientContext& by) {
    const std::string& id = request.conversation_id();
    std::optional<Committed> committed;
    {
        std::lock_guard lock(mutex_);
        Entry& entry = entryLocked(id);
        const v1::Conversation& conversation = entry.conversation;
        if (conversation.state() != v1::CONVERSATION_WAITING || !conversation.has_pending() ||
            conversation.pending().call_id() != request.call_id() || !conversation.pending().view_tool())
            throw EngineError::failedPrecondition(
                id + " is not waiting on a view tool's answer for call " + request.call_id(), id);
        if (!entry.worker)
            throw workerGone(id);
        v1::WorkerEvent event;
        v1::ViewToolAnswer& answer = *event.mutable_view_answer();
        answer.set_call_id(request.call_id());
        answer.set_result_text(request.result_text());
        answer.set_result_json(request.result_json());
        answer.set_is_error(request.is_error());
        entry.worker->send(event);
        committed = commitLocked(id, [&](Entry& changed) {
            updateCall(changed.conversation, request.call_id(), [&](v1::ToolCall& call) {
                // DONE also when the tool reported an error; the failure shows in is_error and not
                // in the state.
                call.set_state(v1::TOOL_CALL_DONE);
                call.set_result_text(request.result_text());
                call.set_result_json(request.result_json());
                call.set_is_error(request.is_error());
            });
            changed.conversation.set_last_turn_at_ns(engine::WallClock::nowNs());
            changed.conversation.set_state(v1::CONVERSATION_THINKING);
            changed.conversation.clear_pending();
        });
    }
    return publish(std::move(committed), by);
}

// Works on an idle conversation as well as during a turn; only an ended or failed one is refused.
v1::Conversation ConversationStore::setMode(const std::string& id, v1::ApprovalMode requested,
                                            const ClientContext& by) {
    std::optional<Committed> committed;
    {
        std::lock_guard lock(mutex_);
        Entry& entry = entryLocked(id);
        if (hasEnded(entry.conversation.state()))
            throw EngineError::failedPrecondition(
                why(entry.conversation.state()) + "; its mode cannot change", id);
        const v1::ApprovalMode mode = normalised(requested);
        // Noted before the commit for use inside the change. Without a worker the mode is only
        // recorded, and a pending call is left as it is, since nothing was told to run it.
        const bool attached = entry.worker != nullptr;
        if (attached) {
            v1::WorkerEvent event;
            event.mutable_set_mode()->set_mode(mode);
            entry.worker->send(event);
        }
        log_->info("{}: {} {} set the mode to {}", id, by.kind, by.label, modeWord(mode));
        committed = commitLocked(id, [&](Entry& changed) {
            v1::Conversation& conversation = changed.conversation;
            conversation.set_mode(mode);
            // Turning to AUTO while an approval is pending settles it: the call is marked running
            // and the turn goes on without a separate resolve(). A view tool's call stays pending,
            // as it waits for a result and not for permission. Turning to ASK changes nothing but
            // the mode.
            if (attached && mode == v1::APPROVAL_MODE_AUTO &&
                conversation.state() == v1::CONVERSATION_WAITING && conversation.has_pending() &&
                !conversation.pending().view_tool()) {
                updateCall(conversation, conversation.pending().call_id(),
                           [](v1::ToolCall& call) { call.set_state(v1::TOOL_CALL_RUNNING); });
                conversation.set_last_turn_at_ns(engine::WallClock::nowNs());
                conversation.set_state(v1::CONVERSATION_THINKING);
                conversation.clear_pending();
            }
        });
    }
    return publish(std::move(committed), by);
}

// Tells the worker to stop, gives it up to stopGrace to end the turn, and closes the turn itself
// if that is still needed. An idle conversation is returned as it is, with no commit, so stopping
// a turn that has just finished is not an error.
v1::Conversation ConversationStore::stopTurn(const std::string& id, const ClientContext& by) {
    std::string stopped;
    std::optional<std::string> userTurn;
    std::optional<Committed> committed;
    {
        std::unique_lock lock(mutex_);
        Entry& entry = entryLocked(id);
        const v1::Conversation& conversation = entry.conversation;
        if (conversation.state() == v1::CONVERSATION_IDLE)
            return conversation;
        if (!onTurn(conversation.state()))
            throw EngineError::failedPrecondition(why(conversation.state()) + "; there is no turn to stop",
                                                  id);
        const auto& turns = conversation.turns();
        // If the assistant's reply has begun, it is the last turn and gives the id. Otherwise the
        // last turn is the user's, and the id is the one the reply would get next.
        stopped = !turns.empty() && turns.rbegin()->role() == v1::ROLE_ASSISTANT ? turns.rbegin()->turn_id()
                                                                                 : nextTurnID(turns);
        // Searches from the end for the newest user turn and copies its id, because the turns may
        // change once the wait below releases the lock.
        for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn) {
            if (turn->role() == v1::ROLE_USER) {
                userTurn = turn->turn_id();
                break;
            }
        }
        if (!entry.worker)
            throw workerGone(id);
        v1::WorkerEvent event;
        event.mutable_stop();
        entry.worker->send(event);
        log_->info("{}: {} {} stopped turn {}", id, by.kind, by.label, stopped);

        // Every commit wakes this wait; the worker's answer to the stop is applied meanwhile.
        changed_.wait_for(lock, timing_.stopGrace, [&] {
            const auto found = entries_.find(id);
            return found == entries_.end() || !onTurn(found->second.conversation.state());
        });

        // Looked up afresh, because the entry may have been deleted during the wait; entry,
        // conversation and turns from above must not be used from here on.
        Entry& after = entryLocked(id);
        // Ended or failed during the wait: that outcome stands, and nothing is committed over it.
        if (hasEnded(after.conversation.state()))
            return after.conversation;
        after.closedTurns.insert(stopped);
        const auto& now = after.conversation.turns();
        bool close = false;
        if (!now.empty()) {
            const v1::Turn& last = *now.rbegin();
            // Closes only the turn that was stopped: the last turn must still be the same user
            // message, with no reply after it, or the stopped reply itself. If the worker finished
            // during the wait and another client sent a new message, the last turn has another id
            // and is left alone.
            close = (last.role() == v1::ROLE_USER && userTurn && last.turn_id() == *userTurn) ||
                    (last.role() == v1::ROLE_ASSISTANT && last.turn_id() == stopped);
        }
        if (!close)
            return after.conversation;
        const std::int64_t nowNs = engine::WallClock::nowNs();
        // Tries the closing on a copy first. If it changes nothing, because the worker has already
        // closed the turn, the record is returned without a commit, so watchers get no new
        // snapshot. The time is read once, so the trial and the commit give the same result.
        v1::Conversation closed = after.conversation;
        closeStoppedTurn(closed, stopped, nowNs);
        if (google::protobuf::util::MessageDifferencer::Equals(closed, after.conversation))
            return after.conversation;
        committed =
            commitLocked(id, [&](Entry& changed) { closeStoppedTurn(changed.conversation, stopped, nowNs); });
    }
    return publish(std::move(committed), by);
}

// Commits and publishes the ended record first and stops the worker last, outside the lock,
// because stopping waits. The result was taken before the stop, so the client gets the record as
// this call ended it.
v1::Conversation ConversationStore::end(const std::string& id, const ClientContext& by) {
    std::optional<Committed> committed;
    {
        std::lock_guard lock(mutex_);
        Entry& entry = entryLocked(id);
        // Also true for a failed conversation, which keeps its state and returns before
        // stopWorker() is reached.
        if (hasEnded(entry.conversation.state()))
            return entry.conversation;
        committed = commitLocked(id, [](Entry& changed) {
            changed.conversation.set_state(v1::CONVERSATION_ENDED);
            changed.conversation.clear_pending();
        });
    }
    v1::Conversation result = publish(std::move(committed), by);
    log_->info("ended {} for {} {}", id, by.kind, by.label);
    stopWorker(id);
    return result;
}

// The order matters: end the conversation, stop its worker, wait for the record's writer, take the
// entry out, and only then remove the files. A conversation that has already ended passes through
// end() unchanged.
void ConversationStore::remove(const std::string& id, const ClientContext& by) {
    end(id, by);
    stopWorker(id); // a failed conversation may still hold one
    std::string held;
    {
        Lock lock(mutex_);
        awaitSavesLocked(lock, id); // a write still at work would make the directory again
        // Looked up after the wait, which releases the lock. If another call deleted the
        // conversation meanwhile, this one returns quietly and leaves forget_ and the log to the
        // other.
        const auto found = entries_.find(id);
        if (found == entries_.end())
            return;
        // The key is the store's own, so what is removed is a directory the store made or listed.
        held = found->first;
        // Ends the watches while the entry still holds their queues; after the erase they could no
        // longer be reached from here.
        finishWatchersLocked(found->second);
        entries_.erase(found);
    }
    // Runs outside the lock. With the entry erased, no writer finds a snapshot for this id, so the
    // directory is not made again behind the removal.
    removeFiles(held);
    if (forget_)
        forget_(id);
    log_->info("deleted {} for {} {}", id, by.kind, by.label);
}

} // namespace corvane::server

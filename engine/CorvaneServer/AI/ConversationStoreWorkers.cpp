// The conversation store's workers: starting one for a new or resumed conversation, folding what it
// writes, its failures and its exit into the record, the idle sweep, and the stop of them all.

#include <algorithm>
#include <thread>
#include <utility>

#include "CorvaneServer/AI/ConversationStore.hpp"
#include "CorvaneServer/AI/CredentialStore.hpp"
#include "CorvaneServer/AI/Redaction.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;
using engine::EngineError;

namespace {

bool isFinalState(v1::ConversationState state) {
    return state == v1::CONVERSATION_ENDED || state == v1::CONVERSATION_FAILED;
}

// Used inside a commitLocked() change, which then closes the watchers and clears the secret
// because the state is final. A failed conversation keeps nothing pending.
void fail(v1::Conversation& conversation, const std::string& code, const std::string& message,
          const std::string& target) {
    conversation.set_state(v1::CONVERSATION_FAILED);
    v1::ErrorDetail& error = *conversation.mutable_error();
    error.set_code(code);
    error.set_message(message);
    error.set_target(target);
    conversation.clear_pending();
}

} // namespace

// Call this without mutex_, which it takes itself for the number. The returned number must be
// stored beside the worker in the entry, since the hooks act only while the two match.
ConversationStore::Started ConversationStore::spawn(
    const std::string& id, const v1::SetCredentialRequest& credential, const std::string& model,
    const google::protobuf::RepeatedPtrField<v1::ViewTool>& tools, v1::ApprovalMode mode, bool resume) {
    const std::string folder = directoryOf(id);
    if (!ensurePrivateDirectory(directory_) || !ensurePrivateDirectory(folder))
        throw EngineError::internalError("cannot create " + folder + " for the conversation", id);
    v1::WorkerStart start;
    start.set_conversation_id(id);
    start.set_provider(credential.provider());
    start.set_endpoint(credential.endpoint());
    start.set_model(model);
    *start.mutable_view_tools() = tools;
    start.set_mode(mode);
    start.set_socket(launcher_->socketPath());
    start.set_transcript_path(folder + "/transcript.jsonl");
    start.set_resume(resume);

    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        // Each start draws its number before the launch, because the hooks capture it: if worker 4
        // has been replaced by worker 5, a late message from 4 no longer matches the entry and is
        // dropped.
        number = nextWorker_++;
    }
    // The store owns the worker and the worker is given these hooks, so a strong pointer here
    // could keep both alive for good.
    const std::weak_ptr<ConversationStore> weak = weak_from_this();
    WorkerHooks hooks;
    hooks.message = [weak, id, number](v1::WorkerMessage message) {
        if (const auto store = weak.lock())
            store->apply(id, number, std::move(message));
    };
    hooks.exited = [weak, id, number](std::int32_t status) {
        if (const auto store = weak.lock())
            store->workerExited(id, number, status);
    };
    // The writer reports; stopping the worker from its own writer would wait for itself, so the
    // failure is handled on a timer thread.
    const std::weak_ptr<TimerService> timers = timers_;
    hooks.writeFailed = [weak, timers, id, number](EngineError error) {
        const auto service = timers.lock();
        if (!service)
            return;
        service->schedule(std::chrono::nanoseconds(0), [weak, id, number, error] {
            if (const auto store = weak.lock())
                store->writeFailed(id, number, error);
        });
    };
    return {launcher_->startAssistant(credential, start, std::move(hooks)), number};
}

// Enters and returns with the lock held, but releases it while the worker starts. Entries the
// caller looked up before the call must be looked up again.
void ConversationStore::ensureWorkerLocked(Lock& lock, const std::string& id) {
    // Only one thread at a time starts a worker for an id. The others wait here, then use the
    // worker it stored or, if that start failed, try one themselves.
    changed_.wait(lock, [&] {
        const auto found = entries_.find(id);
        return found == entries_.end() || !found->second.starting;
    });
    Entry& entry = entryLocked(id);
    if (entry.worker)
        return;
    if (closed_)
        throw EngineError::failedPrecondition("the daemon is stopping", id);
    entry.starting = true;
    const v1::Conversation conversation = entry.conversation;
    auto clearStarting = [&] {
        const auto found = entries_.find(id);
        if (found != entries_.end())
            found->second.starting = false;
        changed_.notify_all();
    };
    lock.unlock();
    Started started;
    v1::SetCredentialRequest credential;
    try {
        credential = key(conversation.provider());
        started =
            spawn(id, credential, conversation.model(), conversation.view_tools(), conversation.mode(), true);
    } catch (...) {
        // Taken again before clearStarting(), which reads entries_, and so that the caller gets
        // its lock back held. If the flag stayed set, the threads waiting above would never go on.
        lock.lock();
        clearStarting();
        throw;
    }
    lock.lock();
    clearStarting();
    const auto found = entries_.find(id);
    // The store may have closed or the entry gone during the start. stopAll() could not see this
    // worker, which was in no entry yet, so it has to be stopped here.
    if (closed_ || found == entries_.end()) {
        lock.unlock();
        started.worker->stop();
        retire(std::move(started.worker));
        lock.lock();
        if (closed_)
            throw EngineError::failedPrecondition("the daemon is stopping", id);
        entryLocked(id); // throws: the conversation went meanwhile
        return;
    }
    // Worker, number and secret are stored under one lock, so a hook whose number matches also
    // finds the secret it must redact with.
    found->second.worker = std::move(started.worker);
    found->second.workerNumber = started.number;
    setSecretLocked(found->second, credential.secret());
    startSweepingLocked();
    log_->info("{}: started a worker to resume it", id);
}

void ConversationStore::apply(const std::string& id, std::uint64_t number, v1::WorkerMessage message) {
    std::optional<Committed> committed;
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end())
            return;
        Entry& entry = found->second;
        if (isFinalState(entry.conversation.state()) || entry.workerNumber != number)
            return;
        if (message.has_failure()) {
            const v1::ErrorDetail& detail = message.failure().error();
            // Redacted copies are made before the log line and the commit, because the commit to a
            // failed state clears entry.secret. A missing code becomes INTERNAL and a missing
            // target becomes the id.
            const std::string code =
                redacting(entry.secret, detail.code().empty() ? "INTERNAL" : detail.code());
            const std::string text = redacting(entry.secret, detail.message());
            const std::string target =
                detail.target().empty() ? id : redacting(entry.secret, detail.target());
            log_->warn("{} failed: {}: {}", id, code, text);
            committed =
                commitLocked(id, [&](Entry& changed) { fail(changed.conversation, code, text, target); });
            failed = true;
        } else if (message.has_turn()) {
            v1::Turn turn = redacted(std::move(*message.mutable_turn()), entry.keyForms);
            if (entry.closedTurns.count(turn.turn_id()) != 0) {
                log_->info("{}: the worker wrote to {} after it was stopped; ignoring it", id,
                           turn.turn_id());
                return;
            }
            const auto& turns = entry.conversation.turns();
            int same = -1; // the first turn of that id, which the fold replaces
            // The search goes on after a match, so a user's turn of that id anywhere in the record
            // rejects the message. With turns u1 (user) and a1 (assistant), a1 gives 1, u1 is
            // ignored and an unknown a2 leaves -1.
            for (int at = 0; at < turns.size(); ++at) {
                if (turns[at].turn_id() != turn.turn_id())
                    continue;
                if (turns[at].role() == v1::ROLE_USER) {
                    log_->warn("{}: the worker wrote a turn as {}, which is the user's; ignoring it", id,
                               turn.turn_id());
                    return;
                }
                if (same < 0)
                    same = at;
            }
            // One reading of the clock serves both calls, so foldOnlyStreams() judges the very
            // fold that is then made.
            const std::int64_t nowNs = engine::WallClock::nowNs();
            // A streamed piece of text is not worth a save; knowing so spares comparing the records,
            // and the history keeps only the turn it rewrote.
            const int streamedTurn = foldOnlyStreams(entry.conversation, turn, nowNs) ? same : -1;
            committed = commitLocked(
                id, [&](Entry& changed) { fold(changed.conversation, std::move(turn), nowNs); },
                streamedTurn);
        } else {
            return;
        }
    }
    // stopWorker() takes mutex_, so it has to come after the block; delivering first publishes the
    // failure without waiting for the worker to stop.
    deliver(committed, ClientContext::daemon());
    if (failed)
        stopWorker(id);
}

// Acts only on an exit nobody asked for: stopWorker() and stopAll() detach the worker first, so a
// deliberate stop finds no matching worker here and does not turn the record into a failure.
void ConversationStore::workerExited(const std::string& id, std::uint64_t number, std::int32_t status) {
    std::optional<Committed> committed;
    std::shared_ptr<ConversationWorker> worker;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end() || found->second.workerNumber != number || !found->second.worker)
            return;
        Entry& entry = found->second;
        worker = detachLocked(entry);
        const auto state = entry.conversation.state();
        // An exit in mid-turn leaves a turn that this worker can no longer finish, so it fails the
        // conversation. An idle one keeps its record, and ensureWorkerLocked() can start another
        // worker for it.
        if (state == v1::CONVERSATION_THINKING || state == v1::CONVERSATION_WAITING) {
            log_->warn("{}: the worker exited mid-turn with status {}", id, status);
            committed = commitLocked(id, [&](Entry& changed) {
                fail(changed.conversation, "INTERNAL",
                     "the assistant stopped unexpectedly (status " + std::to_string(status) + ")", id);
            });
        } else if (state == v1::CONVERSATION_IDLE) {
            log_->info("{}: the worker exited between turns with status {}; the next message starts another",
                       id, status);
        }
    }
    // Called on the worker's own follow thread: the handle waits in the retired list.
    retire(std::move(worker));
    deliver(committed, ClientContext::daemon());
}

void ConversationStore::writeFailed(const std::string& id, std::uint64_t number, const EngineError& error) {
    std::optional<Committed> committed;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        // A failure of a worker that has been replaced or stopped concerns no one any more.
        if (found == entries_.end() || isFinalState(found->second.conversation.state()) ||
            found->second.workerNumber != number)
            return;
        log_->warn("{}: {}; failing it", id, error.message());
        committed = commitLocked(
            id, [&](Entry& changed) { fail(changed.conversation, error.code(), error.message(), id); });
    }
    deliver(committed, ClientContext::daemon());
    stopWorker(id);
}

// Takes the worker out so that one caller alone owns its stop; the moved-from pointer is null,
// which is what the other methods test. The caller must pass the handle on to retire().
std::shared_ptr<ConversationWorker> ConversationStore::detachLocked(Entry& entry) {
    setSecretLocked(entry, {});
    entry.workerNumber = 0;
    return std::move(entry.worker);
}

void ConversationStore::stopWorker(const std::string& id) {
    std::shared_ptr<ConversationWorker> worker;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end() || !found->second.worker)
            return;
        worker = detachLocked(found->second);
    }
    // Stopped with mutex_ released, since the worker's hooks take it.
    worker->stop();
    retire(std::move(worker));
}

// Call this without mutex_. The handle is kept because its follow thread may still be running,
// perhaps as the caller; a null worker only leads to another round of reaping.
void ConversationStore::retire(std::shared_ptr<ConversationWorker> worker) {
    if (worker) {
        std::lock_guard lock(mutex_);
        retired_.push_back(std::move(worker));
    }
    reapRetired();
}

void ConversationStore::reapRetired() {
    std::vector<std::shared_ptr<ConversationWorker>> done;
    {
        std::lock_guard lock(mutex_);
        // erase() returns the next position, so only a kept handle advances the iterator. With A
        // and C finished and B running, A and C move to done and B stays.
        for (auto it = retired_.begin(); it != retired_.end();) {
            if ((*it)->finished()) {
                done.push_back(std::move(*it));
                it = retired_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Destroyed here, outside the lock; a handle whose follow thread still runs stays retired.
    done.clear();
}

void ConversationStore::startSweepingLocked() {
    if (sweeper_ || !timers_)
        return;
    const std::weak_ptr<ConversationStore> weak = weak_from_this();
    sweeper_ = timers_->scheduleRepeating(
        std::chrono::duration_cast<TimerService::Clock::duration>(timing_.sweepEvery), [weak] {
            const auto store = weak.lock();
            if (!store)
                return false;
            store->stopIdleWorkers();
            return true;
        });
}

// The ids are copied first because stopWorker() takes mutex_ itself, so the lock cannot be held
// across the loop; each entry is then looked up afresh, as it may have gone.
void ConversationStore::stopIdleWorkers() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : entries_)
            ids.push_back(id);
    }
    for (const auto& id : ids) {
        {
            std::lock_guard lock(mutex_);
            const auto found = entries_.find(id);
            if (found == entries_.end() || !found->second.worker || !found->second.idleSince)
                continue;
            // An entry at exactly the limit is stopped: with a limit of 600 seconds, 599 stays and
            // 600 goes.
            if (timing_.now() - *found->second.idleSince < timing_.idleLimit)
                continue;
            const double seconds = std::chrono::duration<double>(timing_.idleLimit).count();
            log_->info("{} sat idle for {:.1f} seconds; stopping its worker", id, seconds);
        }
        stopWorker(id);
    }
    reapRetired();
}

void ConversationStore::setThreadStart(engine::JThreadStart start) {
    std::lock_guard lock(mutex_);
    threadStart_ = std::move(start);
}

void ConversationStore::stopAll() {
    std::vector<std::shared_ptr<ConversationWorker>> workers;
    std::optional<TimerService::TimerID> sweeper;
    std::vector<std::string> writes;
    {
        std::lock_guard lock(mutex_);
        // Set under the same lock that detaches the workers. A start in ensureWorkerLocked() has
        // therefore either stored its worker, which is taken below, or sees closed_ when it locks
        // again and stops the worker itself.
        closed_ = true;
        sweeper = std::exchange(sweeper_, std::nullopt);
        for (auto& [id, entry] : entries_) {
            if (auto worker = detachLocked(entry))
                workers.push_back(std::move(worker));
            finishWatchersLocked(entry);
            // Streamed commits skip saving, so a record may be ahead of its last save: at seq 12
            // with a savedSeq of 10 it is queued once more.
            if (entry.savedSeq != entry.conversation.seq() &&
                queueSaveLocked(entry, std::make_shared<const v1::Conversation>(entry.conversation)))
                writes.push_back(id);
        }
    }
    // Cancelled with mutex_ released, since a sweep under way needs it to finish.
    if (sweeper && timers_)
        timers_->cancel(*sweeper);
    for (const auto& id : writes)
        writeSaves(id);
    {
        // Saves other threads are writing land before the daemon goes on to stop.
        Lock lock(mutex_);
        changed_.wait(lock, [&] {
            return std::none_of(entries_.begin(), entries_.end(),
                                [](const auto& item) { return item.second.saving; });
        });
    }
    // All asked at once, each on a thread of its own; one with no thread to spare is stopped here.
    // The threads join as they go, so no failure on the way can leave one unjoined.
    {
        engine::JThreadStart start;
        {
            std::lock_guard lock(mutex_);
            start = threadStart_;
        }
        // Each thread refers to an element of workers, so that vector must stay unchanged until
        // this one goes out of scope and joins them, which happens before the handles are moved to
        // retire().
        std::vector<std::jthread> stops;
        for (auto& worker : workers) {
            if (engine::threadStartFailure([&] {
                    stops.push_back(
                        engine::startJThread(start, [&worker](std::stop_token) { worker->stop(); }));
                }))
                worker->stop();
        }
    }
    for (auto& worker : workers)
        retire(std::move(worker));
    // Every worker has exited, so each follow thread ends at once; wait for the last of them (bounded,
    // in case this runs on one of those threads).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // With a pause of 10 ms the wait takes at most about 500 rounds, and it ends early once
    // retired_ is empty. The sleep is outside the lock so that other threads can retire or reap
    // meanwhile.
    while (std::chrono::steady_clock::now() < deadline) {
        reapRetired();
        {
            std::lock_guard lock(mutex_);
            if (retired_.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace corvane::server

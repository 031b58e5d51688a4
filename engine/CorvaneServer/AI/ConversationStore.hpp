#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "CorvaneServer/AI/ConversationHistory.hpp"
#include "CorvaneServer/AI/ConversationTiming.hpp"
#include "CorvaneServer/AI/ConversationWorker.hpp"
#include "CorvaneServer/AI/Redaction.hpp"
#include "CorvaneServer/AI/SnapshotPool.hpp"
#include "CorvaneServer/AI/Turns.hpp"
#include "CorvaneServer/ClientContext.hpp"
#include "CorvaneServer/TimerService.hpp"
#include "EngineCore/BoundedQueue.hpp"
#include "common/ThreadStart.hpp"
#include "corvane/v1/ai.pb.h"

namespace corvane::server {

class CredentialStore;
class ConversationStore;

// One client's view of a conversation: its backlog, then every later snapshot, until the store ends
// it. Destroying the handle leaves the conversation's watchers; never destroy it under the store's lock.
class ConversationWatch {
public:
    using Queue = engine::BoundedQueue<ConversationPtr>;
    ConversationWatch(std::weak_ptr<ConversationStore> store, std::string id, std::uint64_t watcher,
                      std::shared_ptr<Queue> queue);
    ~ConversationWatch();
    ConversationWatch(const ConversationWatch&) = delete;
    ConversationWatch& operator=(const ConversationWatch&) = delete;

    // The next snapshot, waiting up to `timeout`; nothing on time-out and once ended().
    std::optional<ConversationPtr> pop(std::chrono::milliseconds timeout) { return queue_->pop(timeout); }
    bool ended() const { return queue_->ended(); }

private:
    const std::weak_ptr<ConversationStore> store_;
    const std::string id_;
    const std::uint64_t watcher_; // 0: never registered
    const std::shared_ptr<Queue> queue_;
};

// The daemon's one owner of assistant conversations: each a record in
// `<directory>/<id>/conversation.json`, at most one worker process each, a short history and its
// watchers. One mutex; every wait (the credential store, a worker's start or stop, writing a record,
// publishing, the stop's grace) happens outside it, and the entry is looked up again afterwards. Each
// conversation has at most one writer at a time, which always writes the newest snapshot it was given.
class ConversationStore : public std::enable_shared_from_this<ConversationStore> {
public:
    using Timing = ConversationTiming;
    using Publish = std::function<void(const ConversationPtr&, const ClientContext&)>;
    using Forget = std::function<void(const std::string& id)>;
    using Saving = std::function<void(const corvane::v1::Conversation&)>;

    static constexpr std::size_t kRetained = 100;
    static constexpr std::size_t kHistory = 64;
    static constexpr std::size_t kWatcherQueue = 128;
    static constexpr std::size_t kSpareSnapshots = 4;

    static std::shared_ptr<ConversationStore> create(std::shared_ptr<CredentialStore> credentials,
                                                     std::shared_ptr<WorkerLauncher> launcher,
                                                     std::string directory, Publish publish, Forget forget,
                                                     Timing timing, std::shared_ptr<TimerService> timers);
    ~ConversationStore();
    ConversationStore(const ConversationStore&) = delete;
    ConversationStore& operator=(const ConversationStore&) = delete;

    // The boot clock: CLOCK_BOOTTIME, which steady_clock is not (it stops while the machine sleeps).
    static std::chrono::nanoseconds bootClock();

    // ---- files ----
    // Reads the stored conversations once, before serving; never fails.
    void load();

    // ---- client operations; each throws EngineError ----
    corvane::v1::Conversation start(const corvane::v1::StartConversationRequest& request,
                                    const ClientContext& by);
    corvane::v1::Conversation send(const std::string& id, const std::string& text, const ClientContext& by);
    corvane::v1::Conversation resolve(const std::string& id, const std::string& callID, bool approve,
                                      corvane::v1::ApprovalScope scope, const ClientContext& by);
    corvane::v1::Conversation answerView(const corvane::v1::AnswerViewToolRequest& request,
                                         const ClientContext& by);
    corvane::v1::Conversation setMode(const std::string& id, corvane::v1::ApprovalMode mode,
                                      const ClientContext& by);
    corvane::v1::Conversation stopTurn(const std::string& id, const ClientContext& by);
    corvane::v1::Conversation end(const std::string& id, const ClientContext& by);
    void remove(const std::string& id, const ClientContext& by);
    // Every conversation, newest start first (ties: the larger id first), in one step.
    std::vector<corvane::v1::Conversation> list();
    // The backlog after sinceSeq is queued before it returns. Throws for an unknown id.
    std::unique_ptr<ConversationWatch> watch(const std::string& id, std::uint64_t sinceSeq);

    // ---- inspection (no key ever leaves the store) ----
    std::optional<corvane::v1::Conversation> conversation(const std::string& id);
    bool hasWorker(const std::string& id);
    std::size_t watcherCount(const std::string& id);
    std::size_t historySize(const std::string& id);
    std::size_t size();

    // ---- workers ----
    // Stops the workers of conversations idle for at least the idle limit (the sweeper's work).
    void stopIdleWorkers();
    // The daemon is stopping: no worker starts any more, unsaved records are saved, every watch ends
    // and every worker is stopped before it returns.
    void stopAll();

    // Runs on the writing thread, outside the lock, just before each record is written; tests hold a
    // save back with it.
    void onSaving(Saving hook);
    // How stopAll() starts its threads; empty starts plain ones. Tests refuse them with it.
    void setThreadStart(engine::JThreadStart start);

    // A stored record's text as the conversation in the directory `name`; none when it is not one.
    static std::optional<corvane::v1::Conversation> parseRecord(const std::string& text,
                                                                const std::string& name);

    // The words of a scope in messages: "once", "for the conversation", "with scope <n>".
    static std::string words(corvane::v1::ApprovalScope scope);

    struct Passkey {
        explicit Passkey() = default;
    };
    ConversationStore(Passkey, std::shared_ptr<CredentialStore> credentials,
                      std::shared_ptr<WorkerLauncher> launcher, std::string directory, Publish publish,
                      Forget forget, Timing timing, std::shared_ptr<TimerService> timers);

private:
    friend class ConversationWatch;
    using Lock = std::unique_lock<std::mutex>;

    struct Entry {
        explicit Entry(std::shared_ptr<SnapshotPool> snapshots) : history(kHistory, std::move(snapshots)) {}
        corvane::v1::Conversation conversation;
        std::shared_ptr<ConversationWorker> worker;
        std::uint64_t workerNumber = 0; // which launch the attached worker is; 0 for none
        std::string secret;             // the attached worker's key; empty without one
        KeyForms keyForms;              // the forms of secret, worked out once per worker, not per message
        std::optional<std::chrono::nanoseconds> idleSince;
        std::map<std::uint64_t, std::shared_ptr<ConversationWatch::Queue>> watchers;
        ConversationHistory history;
        std::set<std::string> closedTurns;
        std::uint64_t savedSeq = 0; // the newest seq handed to the writer
        ConversationPtr unsaved;    // the newest snapshot still to be written; older ones are skipped
        bool saving = false;        // a thread is writing its record, outside the lock
        bool starting = false;      // a worker is being started for it, outside the lock
    };
    using Change = std::function<void(Entry&)>;
    static void setSecretLocked(Entry& entry, std::string secret);
    struct Committed {
        ConversationPtr snapshot;
        Publish publish;
        bool writes = false; // the committing thread writes the record once it has unlocked
    };
    struct Started {
        std::shared_ptr<ConversationWorker> worker;
        std::uint64_t number = 0;
    };

    // Files
    bool ensurePrivateDirectory(const std::string& path);
    void save(const corvane::v1::Conversation& conversation);
    // Hands a snapshot to the conversation's one writer; true when the caller is to be that writer
    // and call writeSaves after unlocking.
    bool queueSaveLocked(Entry& entry, ConversationPtr snapshot);
    // Writes the conversation's queued snapshots, newest each time, until none is left.
    void writeSaves(const std::string& id);
    void awaitSavesLocked(Lock& lock, const std::string& id);
    void removeFiles(const std::string& id);
    void trimToRetention();
    std::string directoryOf(const std::string& id) const { return directory_ + "/" + id; }

    // Records
    Entry& entryLocked(const std::string& id);
    // Steps up to the save, under the lock; deliver() or publish() after unlocking. None for an id
    // that is gone. streamedTurn: the position of the one turn whose text alone the change rewrites
    // (which leaves the milestones as they were); -1 for any other change.
    std::optional<Committed> commitLocked(const std::string& id, const Change& change, int streamedTurn = -1);
    // Writes and publishes the commit; nothing for none.
    void deliver(const std::optional<Committed>& committed, const ClientContext& by);
    // deliver(), then the committed record for the client; an empty one for none.
    corvane::v1::Conversation publish(std::optional<Committed> committed, const ClientContext& by);
    void finishWatchersLocked(Entry& entry);
    void unwatch(const std::string& id, std::uint64_t watcher);

    // Workers
    std::pair<std::string, std::string> resolveModel(const corvane::v1::StartConversationRequest& request);
    corvane::v1::SetCredentialRequest key(const std::string& provider);
    Started spawn(const std::string& id, const corvane::v1::SetCredentialRequest& credential,
                  const std::string& model,
                  const google::protobuf::RepeatedPtrField<corvane::v1::ViewTool>& tools,
                  corvane::v1::ApprovalMode mode, bool resume);
    void ensureWorkerLocked(Lock& lock, const std::string& id);
    void apply(const std::string& id, std::uint64_t number, corvane::v1::WorkerMessage message);
    void workerExited(const std::string& id, std::uint64_t number, std::int32_t status);
    void writeFailed(const std::string& id, std::uint64_t number, const engine::EngineError& error);
    void stopWorker(const std::string& id);
    // Takes the worker off the entry; the caller stops it outside the lock and then retires it.
    std::shared_ptr<ConversationWorker> detachLocked(Entry& entry);
    void retire(std::shared_ptr<ConversationWorker> worker);
    void reapRetired();
    void startSweepingLocked();

    const std::shared_ptr<CredentialStore> credentials_;
    const std::shared_ptr<WorkerLauncher> launcher_;
    const std::string directory_;
    const Publish publish_;
    const Forget forget_;
    const Timing timing_;
    const std::shared_ptr<TimerService> timers_;
    const std::shared_ptr<spdlog::logger> log_;
    const std::shared_ptr<SnapshotPool> snapshots_ = SnapshotPool::create(kSpareSnapshots);

    std::mutex mutex_;
    engine::JThreadStart threadStart_; // under mutex_
    std::condition_variable changed_;  // every commit, every worker start that ends
    std::map<std::string, Entry> entries_;
    std::optional<TimerService::TimerID> sweeper_;
    bool closed_ = false;
    std::uint64_t nextWorker_ = 1;
    std::uint64_t nextWatcher_ = 1;
    Saving saving_;
    // Workers taken off their entries, kept until their follow thread is done, so no handle is ever
    // destroyed on its own thread.
    std::vector<std::shared_ptr<ConversationWorker>> retired_;
};

} // namespace corvane::server

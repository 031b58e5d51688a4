// The conversation store's records: construction, lookup, the commit that numbers, keeps, delivers,
// saves and publishes every change, and watching.

#include <time.h>

#include <algorithm>
#include <utility>

#include "CorvaneServer/AI/ConversationStore.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/WallClock.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;
using engine::EngineError;

// The weak pointer keeps a watch from holding the store alive, while the queue is shared with the
// store's entry so that commits reach the reader. A watcher of 0 means the store has not
// registered this queue.
ConversationWatch::ConversationWatch(std::weak_ptr<ConversationStore> store, std::string id,
                                     std::uint64_t watcher, std::shared_ptr<Queue> queue)
    : store_(std::move(store)), id_(std::move(id)), watcher_(watcher), queue_(std::move(queue)) {}

ConversationWatch::~ConversationWatch() {
    // watch() hands out 0 for a conversation that has already finished, so there is no
    // registration to remove.
    if (watcher_ == 0)
        return;
    if (const auto store = store_.lock())
        store->unwatch(id_, watcher_);
}

// The store has to be owned by a shared_ptr, because watches, worker hooks and the idle sweep all
// take weak_from_this().
std::shared_ptr<ConversationStore> ConversationStore::create(std::shared_ptr<CredentialStore> credentials,
                                                             std::shared_ptr<WorkerLauncher> launcher,
                                                             std::string directory, Publish publish,
                                                             Forget forget, Timing timing,
                                                             std::shared_ptr<TimerService> timers) {
    return std::make_shared<ConversationStore>(Passkey{}, std::move(credentials), std::move(launcher),
                                               std::move(directory), std::move(publish), std::move(forget),
                                               std::move(timing), std::move(timers));
}

ConversationStore::ConversationStore(Passkey, std::shared_ptr<CredentialStore> credentials,
                                     std::shared_ptr<WorkerLauncher> launcher, std::string directory,
                                     Publish publish, Forget forget, Timing timing,
                                     std::shared_ptr<TimerService> timers)
    : credentials_(std::move(credentials)), launcher_(std::move(launcher)), directory_(std::move(directory)),
      publish_(std::move(publish)), forget_(std::move(forget)), timing_([&] {
          if (!timing.now)
              timing.now = bootClock;
          if (!timing.wallNow)
              timing.wallNow = engine::WallClock::realNowNs;
          return std::move(timing);
      }()),
      timers_(std::move(timers)), log_(engine::logger("corvane.assistant")) {}

// By now weak pointers to the store no longer lock, so worker hooks and watch destructors that
// fire during stopAll() do nothing.
ConversationStore::~ConversationStore() {
    stopAll();
}

std::chrono::nanoseconds ConversationStore::bootClock() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

ConversationStore::Entry& ConversationStore::entryLocked(const std::string& id) {
    const auto found = entries_.find(id);
    if (found == entries_.end())
        throw EngineError::invalidArgument(
            "there is no conversation called " + id + "; ListConversations lists them", id);
    return found->second;
}

// The caller holds mutex_ and, once it has released it, passes the result to deliver() or
// publish(); an unknown id gives nullopt, which both accept. A streamedTurn of 0 or more is the
// index of the one turn being rewritten and skips the milestone comparison; -1 asks for it.
std::optional<ConversationStore::Committed>
ConversationStore::commitLocked(const std::string& id, const Change& change, int streamedTurn) {
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return std::nullopt;
    Entry& entry = found->second;
    const std::uint64_t oldSeq = entry.conversation.seq();
    // The milestones of the record before the change, compared without copying the record twice.
    const bool keepsMilestones = streamedTurn >= 0;
    ConversationPtr before;
    if (!keepsMilestones) {
        // The newest snapshot stands in for the old record only if its seq matches; otherwise the
        // record is copied, since change() is about to alter it.
        before = entry.history.newest();
        if (!before || before->seq() != oldSeq)
            before = snapshots_->copyOf(entry.conversation);
    }
    change(entry);
    entry.conversation.set_seq(oldSeq + 1);
    if (entry.conversation.state() == v1::CONVERSATION_IDLE) {
        // Set on the first idle commit only, so further commits while idle do not put off the
        // sweep that stops the worker.
        if (!entry.idleSince)
            entry.idleSince = timing_.now();
    } else {
        entry.idleSince.reset();
    }
    ConversationPtr snapshot = entry.history.commit(entry.conversation, streamedTurn);
    for (auto& [watcher, queue] : entry.watchers)
        queue->push(snapshot);
    // The final snapshot was pushed above, before the queues close, so the ending is not lost. The
    // secret and the history can go because apply() takes nothing more for a finished
    // conversation.
    const auto state = snapshot->state();
    if (state == v1::CONVERSATION_ENDED || state == v1::CONVERSATION_FAILED) {
        finishWatchersLocked(entry);
        setSecretLocked(entry, {});
        entry.history.clear();
    }
    // The first commit asks for a save whatever it holds. A later streamed one skips it, and the
    // short circuit also keeps before, which is null then, from being read.
    const bool writes = (oldSeq == 0 || !(keepsMilestones || sameMilestones(*before, *snapshot))) &&
                        queueSaveLocked(entry, snapshot);
    changed_.notify_all();
    return Committed{std::move(snapshot), publish_, writes};
}

void ConversationStore::setSecretLocked(Entry& entry, std::string secret) {
    entry.secret = std::move(secret);
    entry.keyForms = KeyForms(entry.secret);
}

// Call this without mutex_, so that saving does not hold up other callers and the callback may use
// the store. The save comes before the publication.
void ConversationStore::deliver(const std::optional<Committed>& committed, const ClientContext& by) {
    if (!committed)
        return;
    if (committed->writes)
        writeSaves(committed->snapshot->conversation_id());
    if (committed->publish)
        committed->publish(committed->snapshot, by);
}

v1::Conversation ConversationStore::publish(std::optional<Committed> committed, const ClientContext& by) {
    deliver(committed, by);
    return committed ? *committed->snapshot : v1::Conversation();
}

void ConversationStore::finishWatchersLocked(Entry& entry) {
    for (auto& [watcher, queue] : entry.watchers)
        queue->close();
    entry.watchers.clear();
}

void ConversationStore::unwatch(const std::string& id, std::uint64_t watcher) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found != entries_.end())
        found->second.watchers.erase(watcher);
}

std::unique_ptr<ConversationWatch> ConversationStore::watch(const std::string& id, std::uint64_t sinceSeq) {
    // One lock covers the replay and the registration, so no commit can fall between them and be
    // missed.
    std::lock_guard lock(mutex_);
    Entry& entry = entryLocked(id);
    // A slow reader loses the oldest snapshots instead of blocking a commit; each snapshot is a
    // whole record, so the newest one still gives the current state.
    auto queue =
        std::make_shared<ConversationWatch::Queue>(kWatcherQueue, engine::BoundedQueueOverflow::dropOldest);
    ConversationPtr current = entry.history.newest();
    if (!current || current->seq() != entry.conversation.seq())
        current = std::make_shared<const v1::Conversation>(entry.conversation);
    // Only a watcher that missed a few commits needs the history (and the snapshots built again).
    const auto missed = sinceSeq != 0 && sinceSeq < current->seq() ? entry.history.after(sinceSeq)
                                                                   : std::deque<ConversationPtr>();
    // With the record at seq 9, a sinceSeq of 6 passes on what the history holds after 6, while 0
    // or 9 passes an empty list and leaves replay() only the current record.
    for (auto& snapshot : replay(missed, current, sinceSeq))
        queue->push(std::move(snapshot));
    const auto state = entry.conversation.state();
    std::uint64_t watcher = 0;
    if (state == v1::CONVERSATION_ENDED || state == v1::CONVERSATION_FAILED) {
        queue->close();
    } else {
        watcher = nextWatcher_++;
        entry.watchers.emplace(watcher, queue);
    }
    return std::make_unique<ConversationWatch>(weak_from_this(), id, watcher, std::move(queue));
}

std::vector<v1::Conversation> ConversationStore::list() {
    std::vector<v1::Conversation> all;
    {
        std::lock_guard lock(mutex_);
        all.reserve(entries_.size());
        for (const auto& [id, entry] : entries_)
            all.push_back(entry.conversation);
    }
    // Newest first, with ties broken by id in descending order so that the result does not depend
    // on the map: starts 300, 200 and 200 with ids c, a and b come out as c, b, a.
    std::sort(all.begin(), all.end(), [](const v1::Conversation& a, const v1::Conversation& b) {
        if (a.started_at_ns() != b.started_at_ns())
            return a.started_at_ns() > b.started_at_ns();
        return a.conversation_id() > b.conversation_id();
    });
    return all;
}

std::optional<v1::Conversation> ConversationStore::conversation(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return std::nullopt;
    return found->second.conversation;
}

// Also false while ensureWorkerLocked() is starting one, since the entry gets the worker only
// after spawn() returns.
bool ConversationStore::hasWorker(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    return found != entries_.end() && found->second.worker != nullptr;
}

std::size_t ConversationStore::watcherCount(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    return found == entries_.end() ? 0 : found->second.watchers.size();
}

std::size_t ConversationStore::historySize(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    return found == entries_.end() ? 0 : found->second.history.size();
}

std::size_t ConversationStore::size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace corvane::server

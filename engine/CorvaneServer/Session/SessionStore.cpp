#include "CorvaneServer/Session/SessionStore.hpp"

#include <utility>

#include "EngineCore/Logging.hpp"
#include "EngineCore/Precondition.hpp"

namespace corvane::server {

namespace {

// The ledger's fields that make a usage line one line; the daemon installs the ledger's own key.
std::string defaultUsageKey(const corvane::v1::UsageLine& line) {
    std::string key;
    for (const std::string* part :
         {&line.provider(), &line.model(), &line.feature(), &line.scope_id(), &line.day()}) {
        key += *part;
        key += '\x1f';
    }
    return key;
}

// Hooks are installed while other threads may already copy them.
template <class Hook> void assignLocked(std::mutex& mutex, Hook& field, Hook value) {
    std::lock_guard lock(mutex);
    field = std::move(value);
}

// An event whose conversation is the published snapshot itself: a streamed reply commits many times
// a second, and copying a long conversation into every event would cost more than the commit.
std::shared_ptr<corvane::v1::Event>
borrowingEvent(std::shared_ptr<const corvane::v1::Conversation> conversation) {
    struct GiveBack {
        std::shared_ptr<const corvane::v1::Conversation> conversation;
        void operator()(corvane::v1::Event* event) const {
            (void)event->unsafe_arena_release_conversation(); // borrowed, never freed here
            delete event;
        }
    };
    // Never written through: every reader gets the event as const.
    auto* borrowed = const_cast<corvane::v1::Conversation*>(conversation.get());
    std::shared_ptr<corvane::v1::Event> event(new corvane::v1::Event, GiveBack{std::move(conversation)});
    event->unsafe_arena_set_allocated_conversation(borrowed);
    return event;
}

} // namespace

std::shared_ptr<SessionStore> SessionStore::create(std::shared_ptr<engine::DefaultDeviceRegistry> registry,
                                                   DaemonInfo info, std::uint64_t presenceGraceNs,
                                                   std::shared_ptr<RememberedDevices> remembered,
                                                   std::shared_ptr<TimerService> timers) {
    return std::make_shared<SessionStore>(Passkey(), std::move(registry), std::move(info), presenceGraceNs,
                                          std::move(remembered), std::move(timers));
}

SessionStore::SessionStore(Passkey, std::shared_ptr<engine::DefaultDeviceRegistry> registry, DaemonInfo info,
                           std::uint64_t presenceGraceNs, std::shared_ptr<RememberedDevices> remembered,
                           std::shared_ptr<TimerService> timers)
    : registry_(std::move(registry)), info_(std::move(info)), presenceGraceNs_(presenceGraceNs),
      remembered_(std::move(remembered)), timers_(std::move(timers)), log_(engine::logger("corvane.store")),
      eventLog_(SessionEventLog::create()) {
    engine::precondition(timers_ != nullptr, "SessionStore needs a timer service");
    hooks_.usageKey = defaultUsageKey;
    hooks_.playbackSink = systemPlaybackSink();
}

SessionStore::~SessionStore() {
    // Streams still open end here; their handles only close queues, so this is safe in any order.
    eventLog_->finish();
}

// ---- Hooks ----

void SessionStore::setTeardownHook(TeardownHook hook) {
    assignLocked(mutex_, hooks_.teardown, std::move(hook));
}

void SessionStore::setJobsProvider(JobsProvider provider) {
    assignLocked(mutex_, hooks_.jobs, std::move(provider));
}

void SessionStore::setAIProvider(AIProvider provider) {
    assignLocked(mutex_, hooks_.ai, std::move(provider));
}

void SessionStore::setUsageProvider(UsageProvider provider) {
    assignLocked(mutex_, hooks_.usage, std::move(provider));
}

void SessionStore::setConversationsProvider(ConversationsProvider provider) {
    assignLocked(mutex_, hooks_.conversations, std::move(provider));
}

void SessionStore::setClientGoneHook(ClientGoneHook hook) {
    assignLocked(mutex_, hooks_.clientGone, std::move(hook));
}

void SessionStore::setUsageKey(UsageKey key) {
    assignLocked(mutex_, hooks_.usageKey, key ? std::move(key) : UsageKey(defaultUsageKey));
}

void SessionStore::setPlaybackSink(PlaybackSinkFactory factory) {
    assignLocked(mutex_, hooks_.playbackSink, factory ? std::move(factory) : systemPlaybackSink());
}

void SessionStore::setThreadStart(engine::JThreadStart start) {
    assignLocked(mutex_, hooks_.threadStart, std::move(start));
}

SessionStore::Hooks SessionStore::hooks() const {
    std::lock_guard lock(mutex_);
    return hooks_;
}

void SessionStore::tearDown(const TeardownScope& scope) {
    TeardownHook hook;
    {
        std::lock_guard lock(mutex_);
        hook = hooks_.teardown;
    }
    if (hook)
        hook(scope);
}

// ---- Events ----

std::uint64_t SessionStore::emit(corvane::v1::Event body, const std::optional<engine::CaptureID>& captureID,
                                 const ClientContext& by) {
    return eventLog_->emit(std::move(body), captureID, by);
}

EventSubscription SessionStore::events(const EventScopeFilter& scope, std::optional<std::uint64_t> sinceSeq) {
    return eventLog_->events(scope, sinceSeq);
}

// Under mutex_, which a destroy holds while it erases the capture and emits its removal: a capture
// still here when the stream begins has that removal in the stream later.
EventSubscription SessionStore::checkedEvents(const EventScopeFilter& scope,
                                              std::optional<std::uint64_t> sinceSeq) {
    std::lock_guard lock(mutex_);
    if (const auto& captureID = scope.captureID(); captureID && !captures_.contains(*captureID))
        throw engine::EngineError::captureNotFound(captureID->string());
    return eventLog_->events(scope, sinceSeq);
}

EventSubscription SessionStore::addSubscriber(const EventScopeFilter& scope,
                                              std::shared_ptr<EventQueue> queue) {
    return eventLog_->addSubscriber(scope, std::move(queue));
}

void SessionStore::finishSubscribers() {
    eventLog_->finish();
}

std::uint64_t SessionStore::seq() const {
    return eventLog_->seq();
}

std::vector<EventPtr> SessionStore::history() const {
    return eventLog_->history();
}

// The maps are never pruned: a version is compared with the last one published for the same key,
// and emitting under mutex_ keeps check, record and numbering one step.
void SessionStore::publishUsage(const corvane::v1::UsageLine& line, std::uint64_t version,
                                const ClientContext& by) {
    const std::string key = hooks().usageKey(line);
    std::lock_guard lock(mutex_);
    std::uint64_t& published = usagePublishedVersions_[key];
    if (version <= published)
        return;
    published = version;
    corvane::v1::Event event;
    *event.mutable_usage() = line;
    eventLog_->emit(std::move(event), std::nullopt, by);
}

void SessionStore::publishConversation(const std::shared_ptr<const corvane::v1::Conversation>& conversation,
                                       const ClientContext& by) {
    std::lock_guard lock(mutex_);
    std::uint64_t& published = conversationPublishedSeqs_[conversation->conversation_id()];
    if (conversation->seq() <= published)
        return;
    published = conversation->seq();
    eventLog_->emit(borrowingEvent(conversation), std::nullopt, by);
}

void SessionStore::forgetConversation(const std::string& id) {
    std::lock_guard lock(mutex_);
    conversationPublishedSeqs_.erase(id);
}

void SessionStore::publishAI(const corvane::v1::AIState& state, std::uint64_t version,
                             const ClientContext& by) {
    std::lock_guard lock(mutex_);
    if (version <= aiPublishedVersion_)
        return;
    aiPublishedVersion_ = version;
    corvane::v1::Event event;
    *event.mutable_ai() = state;
    eventLog_->emit(std::move(event), std::nullopt, by);
}

// ---- Lookups ----

SessionStore::CaptureEntry* SessionStore::findCapture(const engine::CaptureID& id) {
    auto found = captures_.find(id);
    return found == captures_.end() ? nullptr : &found->second;
}

SessionStore::ChannelEntry* SessionStore::findChannel(const engine::ChannelID& id) {
    auto found = channels_.find(id);
    return found == channels_.end() ? nullptr : &found->second;
}

SessionStore::SinkEntry* SessionStore::findSink(const engine::SinkID& id) {
    auto found = sinks_.find(id);
    return found == sinks_.end() ? nullptr : &found->second;
}

SessionStore::PlaybackEntry* SessionStore::findPlayback(const engine::PlaybackID& id) {
    auto found = playbacks_.find(id);
    return found == playbacks_.end() ? nullptr : &found->second;
}

} // namespace corvane::server

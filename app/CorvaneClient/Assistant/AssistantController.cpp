/*
 * Keeps one local copy of a conversation in step with the daemon. Copies arrive from two sides, as
 * answers to unary calls and from the watch loop, and the absorb functions decide by id and seq
 * whether each one replaces the held copy. Every replacement by that route goes through take,
 * which tells the listener and then answers a pending view tool if there is one. Failures become
 * values in settled and are sorted by call and fail into done, notice or lost conversation. State
 * is unsynchronised and coroutines interleave at each co_await, so anything read from
 * conversation_ before a suspension may have changed after it.
 */
#include "CorvaneClient/Assistant/AssistantController.hpp"

#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "CorvaneClient/Assistant/ConversationEquality.hpp"
#include "CorvaneClient/Link/CorvaneError.hpp"
#include "CorvaneClient/Link/StreamAwait.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"

#include <algorithm>
#include <cassert>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

// Matched as a prefix of the daemon's message in fail. If the two wordings drift apart, a deleted
// conversation shows up as an ordinary failure and is never marked lost through that path.
constexpr std::string_view kNoSuchConversation = "there is no conversation called ";

// Covers only the final states the daemon reports; a conversation it has forgotten is tracked
// apart in isLost_, so callers that care about both test both.
bool over(const v1::Conversation& c) {
    return c.state() == v1::CONVERSATION_ENDED || c.state() == v1::CONVERSATION_FAILED;
}

// A call's answer, or its failure as the app's error.
struct Answered {
    std::optional<v1::Conversation> conversation;
    std::optional<CorvaneError> error;
};

// Turns a throwing call into a value, because co_await is not allowed inside a catch block and the
// callers have more awaiting or cleanup to do after a failure. Exactly one of the two fields is
// set on return.
Task<Answered> settled(Task<v1::Conversation> made) {
    Answered out;
    try {
        out.conversation = co_await made;
    } catch (...) {
        out.error = CorvaneError::fromCurrentException();
    }
    co_return out;
}

// co_await: the window's answer to one view tool. The performer may answer before perform returns.
class Performed {
public:
    Performed(std::shared_ptr<ViewToolPerformer> performer, AppViewTools::Request request)
        : performer_(std::move(performer)), request_(std::move(request)) {}

    bool await_ready() const noexcept { return false; }
    // Returning false resumes the coroutine at once, which covers a performer that answers inside
    // perform: the callback then finds suspended still false and only stores the answer. A later
    // answer finds it true and resumes the handle. Resuming in the first case as well would run
    // the coroutine before it had counted as suspended.
    bool await_suspend(std::coroutine_handle<> h) {
        auto s = state_;
        s->handle = h;
        performer_->perform(std::move(request_), [s](ViewToolAnswer answer) {
            // Only the first answer counts; a second would otherwise resume a coroutine that has
            // already moved on.
            if (s->answer) {
                return;
            }
            s->answer = std::move(answer);
            if (s->suspended) {
                s->handle.resume();
            }
        });
        s->suspended = !s->answer;
        return s->suspended;
    }
    ViewToolAnswer await_resume() { return std::move(*state_->answer); }

private:
    // Shared with the callback, so the performer can hold or call it after the awaiter itself is
    // gone. There is no lock, so the answer has to come on the thread that awaits.
    struct State {
        std::coroutine_handle<> handle;
        std::optional<ViewToolAnswer> answer;
        bool suspended = false;
    };
    std::shared_ptr<ViewToolPerformer> performer_;
    AppViewTools::Request request_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

AssistantController::AssistantController(std::shared_ptr<AssistantCalls> calls,
                                         std::vector<v1::ViewTool> viewTools, std::vector<Duration> backoff,
                                         std::shared_ptr<MainQueue> queue)
    : calls_(std::move(calls)), viewTools_(std::move(viewTools)), backoff_(std::move(backoff)),
      queue_(std::move(queue)) {
    // A wait takes the step at min(n, size - 1): the last step repeats.
    assert(!backoff_.empty());
}

std::optional<std::string> AssistantController::conversationID() const {
    return conversation_ ? std::optional(conversation_->conversation_id()) : std::nullopt;
}

bool AssistantController::needsStart() const {
    return !conversation_ || isLost_ || over(*conversation_);
}

void AssistantController::setConversation(std::optional<v1::Conversation> conversation) {
    conversation_ = std::move(conversation);
    changed();
}

void AssistantController::setNotice(std::optional<AssistantNotice> notice) {
    notice_ = std::move(notice);
    changed();
}

void AssistantController::setSending(bool sending) {
    sending_ = sending;
    changed();
}

void AssistantController::setLost(bool lost) {
    isLost_ = lost;
    changed();
}

// Runs synchronously inside each setter, so a listener sees the states in between: start, for
// example, clears the lost flag and the notice before the new conversation is in place. A listener
// may also call back into the controller, which is why code after a change cannot assume that
// nothing else moved.
void AssistantController::changed() {
    if (onChange) {
        onChange(*this);
    }
}

void AssistantController::say(const std::string& line) const {
    if (log) {
        log(line);
    }
}

// With steps of 1 s and 5 s, n = 0 gives 1 s and n = 1 or 7 gives 5 s. An empty list would wrap
// size() - 1 to the largest size_t and index past the end, hence the constructor's assert.
AssistantController::Duration AssistantController::wait(size_t n) const {
    return backoff_[std::min(n, backoff_.size() - 1)];
}

// A failed start leaves the held conversation, its watch and its answers untouched, since nothing
// is torn down until the daemon has replied with a new one.
Task<bool> AssistantController::start() {
    const auto self = shared_from_this();
    v1::StartConversationRequest request;
    for (const v1::ViewTool& tool : viewTools_) {
        *request.add_view_tools() = tool;
    }
    setSending(true);
    auto made = settled(calls_->startConversation(std::move(request)));
    const Answered answered = co_await made;
    const std::optional<v1::Conversation>& started = answered.conversation;
    if (answered.error) {
        fail(AssistantAction::start, *answered.error);
        setSending(false);
        co_return false;
    }
    // The old watch goes first and the answer records with it, as they are keyed by call ids of
    // the previous conversation.
    close();
    answers_.clear();
    answering_.clear();
    answerFailures_.clear();
    setLost(false);
    setNotice(std::nullopt);
    setConversation(*started);
    say("started " + started->conversation_id() + " on " + started->provider() + " " + started->model());
    // Must follow setConversation: the loop returns at once when the held id is not the one it was
    // given.
    watch(started->conversation_id());
    setSending(false);
    co_return true;
}

Task<bool> AssistantController::send(std::string text) {
    const auto self = shared_from_this();
    const std::string trimmed(tools::bookmarks::trimWhiteSpace(text));
    if (trimmed.empty()) {
        co_return false;
    }
    if (needsStart()) {
        auto starting = start();
        // The second test is needed because the conversation may be cleared between the start
        // finishing and this coroutine going on.
        if (!co_await starting || !conversation_) {
            co_return false;
        }
    }
    v1::SendMessageRequest request;
    request.set_conversation_id(conversation_->conversation_id());
    request.set_text(trimmed);
    setSending(true);
    auto made = settled(calls_->sendMessage(std::move(request)));
    const Answered answered = co_await made;
    if (answered.error) {
        fail(AssistantAction::send, *answered.error);
        setSending(false);
        co_return false;
    }
    // The watch may already have delivered this state or a newer one; absorb then ignores the
    // answer, and the send still counts as a success.
    absorb(*answered.conversation);
    setNotice(std::nullopt);
    setSending(false);
    co_return true;
}

// With seq 7 held, copies numbered 5 or 7 are dropped and 9 is taken.
void AssistantController::absorb(const v1::Conversation& conversation) {
    if (!conversation_ || conversation_->conversation_id() != conversation.conversation_id() ||
        conversation.seq() <= conversation_->seq()) {
        return;
    }
    take(conversation);
}

void AssistantController::absorbSnapshot(const v1::Conversation& conversation) {
    if (conversation_ && conversation_->conversation_id() == conversation.conversation_id() &&
        conversation.seq() == conversation_->seq() && !sameConversation(conversation, *conversation_)) {
        take(conversation);
        return;
    }
    absorb(conversation);
}

// Say the watch was opened from seq 40 and its first copy is a differing one at 25: it is taken,
// and the held seq goes down to 25. If a call's answer had raised the held seq to 41 in the
// meantime, the equality test fails and absorb drops the copy, so an old first copy cannot undo a
// newer answer.
void AssistantController::absorbFirst(const v1::Conversation& conversation, uint64_t sinceSeq) {
    if (conversation_ && conversation_->conversation_id() == conversation.conversation_id() &&
        conversation.seq() <= sinceSeq && conversation_->seq() == sinceSeq &&
        conversation.SerializeAsString() != conversation_->SerializeAsString()) {
        take(conversation);
        return;
    }
    absorb(conversation);
}

// The copy is stored before the view tool is looked at, because answerViewTool reads the pending
// action from conversation_.
void AssistantController::take(const v1::Conversation& conversation) {
    setConversation(conversation);
    answerViewTool();
}

void AssistantController::close() {
    watching_.cancel();
    watching_ = Task<>();
}

// Closing first keeps a single loop per controller. The loop gets its own references to the calls,
// queue and backoff, so it can sleep or read a stream without holding the controller.
void AssistantController::watch(const std::string& conversationID) {
    close();
    watching_ = watchLoop(weak_from_this(), calls_, queue_, backoff_, conversationID);
}

// Each strong reference lives in a scope that ends before the next co_await; one held across a
// suspension would let the watch keep its own controller alive. Stop is tested again after
// absorbing, since that runs onChange, and a listener may call close or clear from there.
Task<> AssistantController::watchLoop(std::weak_ptr<AssistantController> weak,
                                      std::shared_ptr<AssistantCalls> calls, std::shared_ptr<MainQueue> queue,
                                      std::vector<Duration> backoff, std::string id) {
    const std::stop_token stop = co_await CurrentStop{};
    size_t reopenings = 0;
    while (!stop.stop_requested()) {
        uint64_t since = 0;
        {
            const auto self = weak.lock();
            if (!self || !self->conversation_ || self->conversation_->conversation_id() != id) {
                co_return;
            }
            // Read afresh for each stream, so a reopened watch asks from the latest copy held,
            // including those that came as answers to calls.
            since = self->conversation_->seq();
        }
        auto stream = calls->conversation(id, since);
        bool delivered = false;
        for (;;) {
            std::optional<v1::Conversation> next = co_await nextMessage(*queue, stream->buffer());
            if (stop.stop_requested()) {
                co_return;
            }
            if (!next) {
                break;
            }
            const auto self = weak.lock();
            if (!self) {
                co_return;
            }
            if (delivered) {
                self->absorb(*next);
            } else {
                self->absorbFirst(*next, since);
            }
            delivered = true;
            if (stop.stop_requested()) {
                co_return;
            }
        }
        // Copied out before the stream is dropped, as the buffer belongs to it.
        const std::optional<CorvaneError> error = stream->buffer().error();
        stream.reset();
        {
            const auto self = weak.lock();
            if (!self) {
                co_return;
            }
            // A normal end finishes the loop only when the conversation is lost or over; otherwise
            // the stream is reopened after a pause. Errors other than INVALID_ARGUMENT reopen too.
            // Unlike fail, this path takes that code as a missing conversation whatever the
            // message says.
            if (!error) {
                if (!self->conversation_ || self->isLost_ || over(*self->conversation_)) {
                    co_return;
                }
            } else if (error->code() == "INVALID_ARGUMENT") {
                self->forgotten();
                co_return;
            }
        }
        // With steps of 1 s and 5 s, streams that deliver nothing are followed by waits of 1, 5
        // and 5 s; one that delivers a copy brings the next wait back to 1 s.
        if (delivered) {
            reopenings = 0;
        }
        const Duration pause = backoff[std::min(reopenings, backoff.size() - 1)];
        ++reopenings;
        if (!co_await sleepFor(*queue, pause)) {
            co_return;
        }
    }
}

Task<bool> AssistantController::call(AssistantAction action, Task<v1::Conversation> made) {
    const auto self = shared_from_this();
    auto settling = settled(std::move(made));
    const Answered answered = co_await settling;
    const std::optional<CorvaneError>& error = answered.error;
    if (!error) {
        absorb(*answered.conversation);
        setNotice(std::nullopt);
        co_return true;
    }
    // Counts as done, because repeating a request the conversation has moved past would not help.
    // For answer this means no retry. Nothing is absorbed, and a notice already showing stays.
    if (error->code() == "FAILED_PRECONDITION") {
        say(std::string(words(action)) + ": the conversation had moved on (" + error->message() + ")");
        co_return true;
    }
    fail(action, *error);
    co_return false;
}

// Leaves sending_ alone; start and send clear it themselves after calling this. A failed start is
// kept out of the lost case because its error says nothing about the conversation still held.
void AssistantController::fail(AssistantAction action, const CorvaneError& error) {
    // The daemon says INVALID_ARGUMENT for an empty message or a refused call too: only its words
    // for a missing conversation mean it was deleted.
    if (error.code() == "INVALID_ARGUMENT" && action != AssistantAction::start && conversation_ &&
        error.message().starts_with(kNoSuchConversation)) {
        forgotten();
        return;
    }
    say("could not " + std::string(words(action)) + ": " + error.code() + " " + error.message());
    setNotice(AssistantWords::failed(action, error));
}

// The conversation stays in place so it can still be shown, while the lost flag makes needsStart
// true and stops end and answerViewTool from calling the daemon about it. The watch loop calls
// this on itself and returns straight after.
void AssistantController::forgotten() {
    say(conversation_ ? "the daemon no longer knows " + conversation_->conversation_id()
                      : std::string("the daemon no longer knows the conversation"));
    setLost(true);
    setNotice(AssistantNotice{std::string(AssistantWords::forgotten), false});
    close();
}

Task<> AssistantController::resolve(std::string callID, bool approve, v1::ApprovalScope scope) {
    const auto self = shared_from_this();
    if (!conversation_) {
        co_return;
    }
    v1::ResolveActionRequest request;
    request.set_conversation_id(conversation_->conversation_id());
    request.set_call_id(callID);
    request.set_approve(approve);
    // A scope only has meaning for an approval, so declining sends none whatever the caller
    // passed.
    request.set_scope(approve ? scope : v1::APPROVAL_SCOPE_UNSPECIFIED);
    say(!approve                                   ? "declined " + callID
        : scope == v1::APPROVAL_SCOPE_CONVERSATION ? "allowed for the conversation " + callID
                                                   : "allowed " + callID);
    auto calling = call(AssistantAction::resolve, calls_->resolveAction(std::move(request)));
    co_await calling;
}

// The state is not checked here: a FAILED_PRECONDITION reply is settled quietly by call.
Task<> AssistantController::stopTurn() {
    const auto self = shared_from_this();
    if (!conversation_) {
        co_return;
    }
    v1::ConversationRef ref;
    ref.set_conversation_id(conversation_->conversation_id());
    say("stop " + ref.conversation_id());
    auto calling = call(AssistantAction::stop, calls_->stopTurn(std::move(ref)));
    co_await calling;
}

Task<> AssistantController::end() {
    const auto self = shared_from_this();
    if (!conversation_ || isLost_ || over(*conversation_)) {
        co_return;
    }
    v1::ConversationRef ref;
    ref.set_conversation_id(conversation_->conversation_id());
    say("end " + ref.conversation_id());
    auto calling = call(AssistantAction::end, calls_->endConversation(std::move(ref)));
    co_await calling;
}

// The result of ending is not looked at, so the conversation is forgotten locally even when the
// daemon could not be reached, and the notice from such a failure is wiped as well. The watch
// stays open until the end call has settled.
Task<> AssistantController::clear() {
    const auto self = shared_from_this();
    auto ending = end();
    co_await ending;
    close();
    answers_.clear();
    answering_.clear();
    answerFailures_.clear();
    setLost(false);
    setNotice(std::nullopt);
    setConversation(std::nullopt);
}

void AssistantController::answerViewTool() {
    // A lost conversation is not answered: the daemon would refuse it for ever.
    if (!conversation_ || isLost_ || conversation_->state() != v1::CONVERSATION_WAITING ||
        !conversation_->has_pending()) {
        return;
    }
    const v1::PendingAction& pending = conversation_->pending();
    if (!pending.view_tool() || pending.call_id().empty() || answering_.contains(pending.call_id())) {
        return;
    }
    // Marked before the answer starts, because each new copy taken comes through here and may
    // still carry the same pending action.
    answering_.insert(pending.call_id());
    // Not kept: it runs to its end, and `answering` keeps a second one from starting.
    (void)answer(conversation_->conversation_id(), pending);
}

// Both parameters are copies, since conversation_ can be replaced during any of the awaits; callID
// refers into the coroutine's own pending.
Task<> AssistantController::answer(std::string conversationID, v1::PendingAction pending) {
    const auto self = shared_from_this();
    const std::string& callID = pending.call_id();
    ViewToolAnswer reply;
    // A retry sends the stored reply again instead of performing the tool a second time in the
    // window.
    if (const auto kept = answers_.find(callID); kept != answers_.end()) {
        reply = kept->second;
    } else {
        auto parsed = AppViewTools::parse(pending.tool(), pending.arguments_json());
        if (const auto* refused = std::get_if<ViewToolError>(&parsed)) {
            reply = refused->answer();
        } else if (auto window = performer.lock()) {
            // The awaiter holds the performer strongly, so it lives at least until its answer is
            // in.
            reply = co_await Performed(std::move(window), std::get<AppViewTools::Request>(std::move(parsed)));
        } else {
            reply =
                ViewToolAnswer{"The app's window is closed, so nothing could be shown.", std::string(), true};
        }
        answers_[callID] = reply;
        say("view tool " + pending.tool() + " " + callID + ": " + (reply.isError ? "error: " : "") +
            AssistantWords::firstLine(reply.text));
    }
    v1::AnswerViewToolRequest request;
    request.set_conversation_id(conversationID);
    request.set_call_id(callID);
    request.set_result_text(reply.text);
    request.set_result_json(reply.json);
    request.set_is_error(reply.isError);
    auto calling = call(AssistantAction::answerViewTool, calls_->answerViewTool(std::move(request)));
    // On success the id stays in answering_, so a later copy that still shows this action does not
    // start another answer.
    if (co_await calling) {
        co_return;
    }
    // Counted per call id, so the first failure of each waits the first backoff step.
    const size_t n = answerFailures_[callID]++;
    const bool waited = co_await sleepFor(*queue_, wait(n));
    // Has to come before the retry, which skips ids still in the set. The retry goes through
    // answerViewTool rather than sending directly, so an action that is no longer pending is
    // dropped.
    answering_.erase(callID);
    if (waited && conversation_ && conversation_->conversation_id() == conversationID) {
        answerViewTool();
    }
}

} // namespace corvane::app

/*
 * Drives an AssistantController through a fake daemon and a hand-moved clock, and checks which
 * requests it makes, which copies of a conversation it keeps and what it tells the user and the
 * log. Requests are answered by the fake's answer function, while watches deliver through buffers
 * that a test pushes to or finishes. Work moves only when a test runs the queue or advances its
 * time, so the exact moments of reopened watches and resent answers can be compared. Most tests
 * call started() first, then change the fake's behaviour; table tests call reset() for each row so
 * that no state carries over.
 */
#include "CorvaneClient/Assistant/AssistantController.hpp"
#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "FakeAssistantCalls.hpp"
#include "ManualMainQueue.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using namespace std::chrono_literals;
using testing::FakeAssistantCalls;
using testing::ManualMainQueue;

// A conversation with a single turn. The text lets two copies with the same id, seq and state
// still differ, which the rules for replacing a held copy depend on.
v1::Conversation conversation(const std::string& id, uint64_t seq,
                              v1::ConversationState state = v1::CONVERSATION_IDLE,
                              const std::string& text = "hello") {
    v1::Conversation c;
    c.set_conversation_id(id);
    c.set_seq(seq);
    c.set_state(state);
    c.add_turns()->set_text(text);
    return c;
}

// A conversation that waits for the app to carry out a view tool. The call id stays c1 unless
// given, so copies with different seqs still stand for the same piece of work.
v1::Conversation waitingOnViewTool(uint64_t seq, const std::string& callID = "c1",
                                   const std::string& tool = "show_place",
                                   const std::string& arguments = R"({"place":"library"})") {
    v1::Conversation c = conversation("conv_1", seq, v1::CONVERSATION_WAITING);
    c.mutable_pending()->set_call_id(callID);
    c.mutable_pending()->set_tool(tool);
    c.mutable_pending()->set_arguments_json(arguments);
    c.mutable_pending()->set_view_tool(true);
    return c;
}

// Answers each request with what the test asks, counting them.
class CountingPerformer : public ViewToolPerformer {
public:
    // Answers before it returns, so the controller must cope with its callback running inside
    // perform(). The request is stored first, and the final false marks the answer as no error.
    void perform(AppViewTools::Request request, std::function<void(ViewToolAnswer)> answered) override {
        requests.push_back(std::move(request));
        answered(ViewToolAnswer{"The window shows the Library.", R"({"place":"library"})", false});
    }
    std::vector<AppViewTools::Request> requests;
};

class AssistantControllerTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    // The watch is cancelled and its frame left to end, so no task outlives the test.
    void TearDown() override {
        // Closing comes before the drain: the drain is what lets the cancelled watch's coroutine
        // run to its end.
        controller->close();
        queue->runQueued();
    }
    // A fresh daemon, queue and controller, for a case of a table.
    void reset() {
        // On the first call, from SetUp, there is no controller yet; in a table each later call
        // closes the one before it.
        if (controller) {
            TearDown();
        }
        queue = std::make_shared<ManualMainQueue>();
        calls = std::make_shared<FakeAssistantCalls>(queue);
        // Cleared after the old controller has been closed, so that nothing it reported on the way
        // out shows up in the next case.
        sending.clear();
        lines.clear();
        // The list holds the waits between tries; once it is used up the last one repeats, as the
        // back-off test shows with two waits of 5 s.
        controller = std::make_shared<AssistantController>(
            calls, AppViewTools::declarations(),
            std::vector<AssistantController::Duration>{250ms, 1s, 2s, 5s}, queue);
        // Notes the sending flag at each change, whichever field changed, so equal values can
        // follow one another.
        controller->onChange = [this](const AssistantController& c) { sending.push_back(c.sending()); };
        controller->log = [this](std::string_view line) { lines.emplace_back(line); };
    }

    // Runs the queue until the task is done and hands back its result. await_resume() is called
    // directly because a test body is no coroutine; for a void task there is nothing to return.
    template <class T> T run(Task<T> task) {
        EXPECT_TRUE(queue->runUntil([&] { return task.done(); }));
        if constexpr (!std::is_void_v<T>) {
            return task.await_resume();
        }
    }
    // A started conversation, its watch open.
    void started() {
        // The start's answer gives the conversation and the drain after it lets the watch open.
        // The records are cleared last, so a test sees just what it causes itself.
        ASSERT_TRUE(run(controller->start()));
        queue->runQueued();
        sending.clear();
        lines.clear();
        calls->made.clear();
    }
    std::vector<double> openedAtSeconds() const {
        std::vector<double> out;
        for (const auto& w : calls->watches) {
            out.push_back(std::chrono::duration<double>(w.openedAt).count());
        }
        return out;
    }

    std::shared_ptr<ManualMainQueue> queue;
    std::shared_ptr<FakeAssistantCalls> calls;
    std::shared_ptr<AssistantController> controller;
    std::vector<bool> sending;
    std::vector<std::string> lines;
};

// Copies reach the controller from its calls, its watch and the mirror in any order: only a newer
// copy of the held conversation counts.
TEST_F(AssistantControllerTest, AbsorbTakesOnlyANewerCopyOfTheHeldConversation) {
    struct Case {
        const char* name;
        bool held;
        v1::Conversation given;
        bool taken;
    };
    // The held copy has seq 4, so 5 is taken while 4 and 3 are not, even with other text. conv_2
    // at 9 shows that the id is checked as well as the number, and the first row that absorb()
    // does not adopt a conversation when none is held.
    const std::vector<Case> cases = {
        {"nothing held", false, conversation("conv_1", 5), false},
        {"newer copy", true, conversation("conv_1", 5, v1::CONVERSATION_IDLE, "later"), true},
        {"same seq", true, conversation("conv_1", 4, v1::CONVERSATION_IDLE, "other text"), false},
        {"older copy", true, conversation("conv_1", 3, v1::CONVERSATION_IDLE, "earlier"), false},
        {"another conversation", true, conversation("conv_2", 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        calls->answer = [](const std::string&) { return conversation("conv_1", 4); };
        if (c.held) {
            started();
        }
        const auto before = controller->conversation();
        int told = 0;
        // Set after started(), which replaces the recording callback and keeps the start's own
        // changes out of the count.
        controller->onChange = [&](const AssistantController& changed) {
            EXPECT_EQ(&changed, controller.get());
            ++told;
        };
        controller->absorb(c.given);
        EXPECT_EQ(told, c.taken ? 1 : 0);
        // A refused copy must leave what was there, which is nothing at all in the row with no
        // conversation held.
        const auto want = c.taken ? std::optional(c.given) : before;
        ASSERT_EQ(controller->conversation().has_value(), want.has_value());
        if (want) {
            // Compares the whole content, since id and seq alone would not show that the text of a
            // same-seq copy was kept out.
            EXPECT_EQ(controller->conversation()->SerializeAsString(), want->SerializeAsString());
        }
    }
}

TEST_F(AssistantControllerTest, TheFirstMessageStartsTheConversationThenSendsIt) {
    EXPECT_FALSE(run(controller->send(" \n\t ")));
    EXPECT_TRUE(calls->made.empty()) << "a blank message makes no request";
    EXPECT_TRUE(sending.empty());

    // The blanks at both ends are trimmed before sending, as the recorded request shows.
    EXPECT_TRUE(run(controller->send("  show me the band \n")));
    EXPECT_EQ(calls->made, (std::vector<std::string>{"start", "send conv_1 show me the band"}));
    ASSERT_EQ(calls->starts.size(), 1u);
    const v1::StartConversationRequest& start = calls->starts[0];
    EXPECT_EQ(start.view_tools_size(), 3);
    EXPECT_EQ(start.view_tools(0).name(), "show_band");
    EXPECT_TRUE(start.provider().empty() && start.model().empty());
    EXPECT_EQ(start.mode(), v1::APPROVAL_MODE_UNSPECIFIED);
    // true, false after the start, true and false again; between them only other fields change.
    std::vector<bool> flips;
    // Neighbouring equal values are folded into one, so the check covers the order of the switches
    // and not how many changes were reported.
    for (bool s : sending) {
        if (flips.empty() || flips.back() != s) {
            flips.push_back(s);
        }
    }
    EXPECT_EQ(flips, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(lines, std::vector<std::string>{"started conv_1 on anthropic claude"});
    ASSERT_EQ(calls->watches.size(), 1u);
    EXPECT_EQ(calls->watches[0].id, "conv_1");
    // The watch asks for what follows the start's answer, seq 1; the send's answer then brings the
    // held copy to 2.
    EXPECT_EQ(calls->watches[0].sinceSeq, 1u);
    EXPECT_EQ(controller->conversation()->seq(), 2u) << "the send's answer was absorbed";
    EXPECT_FALSE(controller->sending());
}

TEST_F(AssistantControllerTest, AFailedStartSendsNothingAndSaysWhy) {
    struct Case {
        CorvaneError error;
        std::string notice;
        bool settings;
    };
    // Three codes, three kinds of notice: fixed words for a daemon that is away, a pointer to the
    // settings for a missing model, and otherwise the daemon's own message, kept whole past its
    // semicolon. The last row uses the words for a missing conversation, yet isLost() stays false
    // because a start has no conversation to lose.
    const std::vector<Case> cases = {
        {CorvaneError("UNAVAILABLE", "connect failed"),
         "The daemon is not running, so the assistant could not start.", false},
        {CorvaneError("FAILED_PRECONDITION", "no assistant model"), AssistantWords::noModel(), true},
        {CorvaneError("INVALID_ARGUMENT", "there is no conversation called x; y"),
         "The assistant could not start: there is no conversation called x; y", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        reset();
        calls->answer = [&](const std::string&) { return c.error; };
        EXPECT_FALSE(run(controller->send("hello")));
        EXPECT_EQ(calls->made, std::vector<std::string>{"start"});
        ASSERT_TRUE(controller->notice());
        EXPECT_EQ(controller->notice()->text, c.notice);
        EXPECT_EQ(controller->notice()->pointsToSettings, c.settings);
        EXPECT_FALSE(controller->sending());
        EXPECT_FALSE(controller->isLost());
        // The log keeps the raw code and message, unlike the notice: the first row gives "could
        // not start: UNAVAILABLE connect failed".
        EXPECT_EQ(lines.back(), "could not start: " + c.error.code() + " " + c.error.message());
    }
}

// The daemon says INVALID_ARGUMENT for an empty message or a refused call too: only its words for a
// missing conversation make the conversation lost.
TEST_F(AssistantControllerTest, OnlyTheMissingConversationsWordsForgetIt) {
    started();
    calls->answer = [](const std::string&) {
        return CorvaneError("INVALID_ARGUMENT", "the message is empty");
    };
    EXPECT_FALSE(run(controller->send("x")));
    EXPECT_FALSE(controller->isLost());
    EXPECT_EQ(controller->notice()->text, "The assistant could not take the message: the message is empty");

    calls->answer = [](const std::string&) {
        return CorvaneError("INVALID_ARGUMENT",
                            "there is no conversation called conv_1; ListConversations lists them");
    };
    // A stop this time, so the words are recognised on requests other than a send too.
    run(controller->stopTurn());
    EXPECT_TRUE(controller->isLost());
    EXPECT_EQ(controller->notice()->text, AssistantWords::forgotten);
    EXPECT_FALSE(controller->notice()->pointsToSettings);
    EXPECT_EQ(lines.back(), "the daemon no longer knows conv_1");
    ASSERT_TRUE(controller->conversation()) << "kept for the panel";
    EXPECT_TRUE(controller->needsStart());

    // The next message starts anew, with empty caches.
    calls->answer = nullptr;
    // With no answer function the fake gives its default answers, which use conv_1 again; the
    // "start" in the list is what shows that a new conversation was asked for.
    calls->made.clear();
    EXPECT_TRUE(run(controller->send("again")));
    EXPECT_EQ(calls->made, (std::vector<std::string>{"start", "send conv_1 again"}));
    EXPECT_FALSE(controller->isLost());
    EXPECT_FALSE(controller->notice());
}

TEST_F(AssistantControllerTest, AfterTheConversationIsOverTheNextMessageStartsANewOne) {
    for (const auto state : {v1::CONVERSATION_ENDED, v1::CONVERSATION_FAILED}) {
        SCOPED_TRACE(state);
        reset();
        started();
        // A count taken while one watch is open, so that watch is at this index less one after
        // later watches are added.
        const size_t watchesBefore = calls->watches.size();
        // One above the held seq, because absorb() would ignore an equal or lower copy and the
        // state would not change.
        controller->absorb(conversation("conv_1", controller->conversation()->seq() + 1, state));
        EXPECT_TRUE(controller->needsStart());
        calls->made.clear();
        EXPECT_TRUE(run(controller->send("again")));
        EXPECT_EQ(calls->made.front(), "start");
        queue->runQueued();
        // The old watch was cancelled: it ends, and only the new one stays open.
        EXPECT_TRUE(calls->watches[watchesBefore - 1].buffer->ended());
        EXPECT_FALSE(calls->watches.back().buffer->ended());
    }
}

TEST_F(AssistantControllerTest, ResolveStopAndEndMakeTheirRequests) {
    started();
    struct Case {
        bool approve;
        v1::ApprovalScope scope;
        std::string request;
        std::string line;
    };
    // The last number in a request is the scope. A refusal carries 0 although the test passes the
    // conversation scope, so a scope goes out just with an approval: 1 for once, 2 for the whole
    // conversation.
    const std::vector<Case> cases = {
        {false, v1::APPROVAL_SCOPE_CONVERSATION, "resolve conv_1 c2 false 0", "declined c2"},
        {true, v1::APPROVAL_SCOPE_ONCE, "resolve conv_1 c2 true 1", "allowed c2"},
        {true, v1::APPROVAL_SCOPE_CONVERSATION, "resolve conv_1 c2 true 2",
         "allowed for the conversation c2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        calls->made.clear();
        lines.clear();
        run(controller->resolve("c2", c.approve, c.scope));
        EXPECT_EQ(calls->made, std::vector<std::string>{c.request});
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
    calls->made.clear();
    lines.clear();
    run(controller->stopTurn());
    run(controller->end());
    EXPECT_EQ(calls->made, (std::vector<std::string>{"stop conv_1", "end conv_1"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"stop conv_1", "end conv_1"}));
    // The end's answer is an ended conversation: a second end asks nothing.
    controller->absorb(conversation("conv_1", controller->conversation()->seq() + 1, v1::CONVERSATION_ENDED));
    calls->made.clear();
    run(controller->end());
    EXPECT_TRUE(calls->made.empty());
}

TEST_F(AssistantControllerTest, ARequestThatCameTooLateCountsAsDoneWithoutANotice) {
    started();
    // Puts up a real notice first, so the loop can show that a late request neither replaces nor
    // clears it.
    calls->answer = [](const std::string&) { return CorvaneError("UNAVAILABLE", "gone"); };
    run(controller->stopTurn());
    const auto shown = controller->notice();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, "The daemon is not running, so the assistant could not stop.");
    // The same code that means a missing model on a start means here that the turn or the pending
    // call is already over, which is what the user wanted anyway.
    calls->answer = [](const std::string&) {
        return CorvaneError("FAILED_PRECONDITION", "no turn is running");
    };
    for (const char* action : {"resolve", "stop", "end"}) {
        SCOPED_TRACE(action);
        lines.clear();
        if (std::string(action) == "resolve") {
            run(controller->resolve("c1", true, v1::APPROVAL_SCOPE_ONCE));
        } else if (std::string(action) == "stop") {
            run(controller->stopTurn());
        } else {
            run(controller->end());
        }
        EXPECT_EQ(controller->notice(), shown) << "left unchanged";
        ASSERT_FALSE(lines.empty());
        // The ending is shared by the three actions, and the daemon's message is kept in brackets
        // for the log.
        EXPECT_TRUE(lines.back().ends_with(": the conversation had moved on (no turn is running)"))
            << lines.back();
    }
}

TEST_F(AssistantControllerTest, ClearEndsAndForgets) {
    run(controller->clear());
    EXPECT_TRUE(calls->made.empty()) << "nothing held, nothing asked";
    EXPECT_FALSE(controller->conversation());

    started();
    // The daemon is asked to end the conversation before the copy is dropped, since the request
    // needs its id.
    run(controller->clear());
    EXPECT_EQ(calls->made, std::vector<std::string>{"end conv_1"});
    EXPECT_FALSE(controller->conversation());
    EXPECT_FALSE(controller->notice());
    queue->runQueued();
    EXPECT_TRUE(calls->watches.back().buffer->ended()) << "the watch was cancelled";
}

// With the daemon away the watch reopens after 0.25, 1, 2, 5, 5 s; after a stream that delivered,
// the next wait is 0.25 s again.
TEST_F(AssistantControllerTest, TheWatchReopensWithBackOff) {
    // Each watch breaks the moment it opens and delivers nothing, so the times between openings
    // are the waits alone.
    calls->onWatch = [](FakeAssistantCalls::Watch& w) {
        w.buffer->finish(CorvaneError("UNAVAILABLE", "gone"));
    };
    ASSERT_TRUE(run(controller->start()));
    // The waits add up to 0.25, 1.25, 3.25, 8.25 and 13.25; the next opening would be at 18.25,
    // beyond the 14 s.
    queue->advance(14s);
    EXPECT_EQ(openedAtSeconds(), (std::vector<double>{0, 0.25, 1.25, 3.25, 8.25, 13.25}));

    // The daemon is back: the next stream delivers, then breaks.
    bool deliver = true;
    size_t delivering = 0;
    calls->onWatch = [&](FakeAssistantCalls::Watch& w) {
        if (deliver) {
            deliver = false;
            // The watch being opened is already the last one in the list, so this is its own
            // index.
            delivering = calls->watches.size() - 1;
            w.buffer->push(conversation("conv_1", 7));
        }
        w.buffer->finish(CorvaneError("UNAVAILABLE", "gone"));
    };
    // Moves the clock from 14 to 21 s, which covers the openings at 18.25, 18.5 and 19.5; the next
    // is due at 21.5. That makes nine watches, enough for the two gaps compared below.
    queue->advance(7s);
    const std::vector<double> at = openedAtSeconds();
    ASSERT_GT(at.size(), delivering + 2);
    EXPECT_DOUBLE_EQ(at[delivering], 18.25);
    EXPECT_DOUBLE_EQ(at[delivering + 1] - at[delivering], 0.25);
    // The stream at 18.5 delivered nothing, so the back-off climbs again from the short wait to
    // the second one.
    EXPECT_DOUBLE_EQ(at[delivering + 2] - at[delivering + 1], 1.0);
    EXPECT_EQ(calls->watches[delivering + 1].sinceSeq, 7u) << "from the held seq";
}

TEST_F(AssistantControllerTest, TheWatchStopsOnlyWhenTheConversationIsOverOrGone) {
    struct Case {
        const char* name;
        v1::ConversationState state;
        std::optional<CorvaneError> end;
        bool reopened;
        bool lost;
    };
    // A stream that ends without an error is final just when the held state is ended or failed. An
    // error reopens it even then, as the fourth row shows, except INVALID_ARGUMENT: on a watch
    // this code means lost whatever its words, while on a request the words decide.
    const std::vector<Case> cases = {
        {"ends while live", v1::CONVERSATION_IDLE, std::nullopt, true, false},
        {"ends when ended", v1::CONVERSATION_ENDED, std::nullopt, false, false},
        {"ends when failed", v1::CONVERSATION_FAILED, std::nullopt, false, false},
        {"fails when ended", v1::CONVERSATION_ENDED, CorvaneError("INTERNAL", "x"), true, false},
        {"invalid argument", v1::CONVERSATION_IDLE, CorvaneError("INVALID_ARGUMENT", "whatever words"), false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        started();
        controller->absorb(conversation("conv_1", 5, c.state));
        calls->watches.back().buffer->finish(c.end);
        // Longer than the first wait of 0.25 s, and a reopened watch stays open here, so at most
        // one is added.
        queue->advance(1s);
        EXPECT_EQ(calls->watches.size(), c.reopened ? 2u : 1u);
        EXPECT_EQ(controller->isLost(), c.lost);
    }
}

// After kill -9 the daemon reloads its last save, which may count at or below what the app holds:
// the reopened watch's first copy replaces the held one when it differs.
TEST_F(AssistantControllerTest, ARestartedDaemonsOlderCopyReplacesAStuckThinkingState) {
    started();
    // Raises the held seq to 10, above the 9 that the reloaded copy will have; by the newer-seq
    // rule alone the app would go on showing the thinking state.
    controller->absorb(conversation("conv_1", 10, v1::CONVERSATION_THINKING));
    calls->watches.back().buffer->finish(CorvaneError("UNAVAILABLE", "killed"));
    calls->onWatch = [](FakeAssistantCalls::Watch& w) {
        v1::Conversation reloaded = conversation("conv_1", 9, v1::CONVERSATION_IDLE, "hello (restarted)");
        // Taken despite 9 being below 10, because it is the first copy of a reopened watch and
        // differs from the held one.
        w.buffer->push(reloaded);
        w.buffer->push(conversation("conv_1", 9, v1::CONVERSATION_THINKING)); // not a first copy: ignored
    };
    queue->advance(1s);
    ASSERT_EQ(calls->watches.back().sinceSeq, 10u);
    EXPECT_EQ(controller->conversation()->state(), v1::CONVERSATION_IDLE);
    EXPECT_EQ(controller->conversation()->seq(), 9u);

    // The same content again at the same seq is no change.
    int told = 0;
    controller->onChange = [&](const AssistantController&) { ++told; };
    // Breaks the second watch too. The held copy is now the reloaded one at 9, and neither the
    // break nor an identical first copy may count as a change.
    calls->watches.back().buffer->finish(CorvaneError("UNAVAILABLE", "killed"));
    calls->onWatch = [](FakeAssistantCalls::Watch& w) {
        w.buffer->push(conversation("conv_1", 9, v1::CONVERSATION_IDLE, "hello (restarted)"));
    };
    queue->advance(1s);
    EXPECT_EQ(told, 0);
}

// A fresh snapshot's copy at the held seq that differs can only come from a restarted daemon: it is
// taken; any other copy goes by the newer-seq rule.
TEST_F(AssistantControllerTest, ASnapshotsCopyAtTheHeldSeqIsTakenWhenItDiffers) {
    struct Case {
        const char* name;
        v1::Conversation given;
        bool taken;
    };
    // The held copy is at seq 4 and thinking. Unlike absorb(), a snapshot may replace it at an
    // equal seq, but not with identical content; and unlike a reopened watch's first copy, it may
    // not go back to seq 3.
    const std::vector<Case> cases = {
        {"same seq, other state", conversation("conv_1", 4, v1::CONVERSATION_IDLE, "closed"), true},
        {"same seq, same copy", conversation("conv_1", 4, v1::CONVERSATION_THINKING), false},
        {"newer copy", conversation("conv_1", 5, v1::CONVERSATION_THINKING, "later"), true},
        {"older copy", conversation("conv_1", 3, v1::CONVERSATION_IDLE, "earlier"), false},
        {"another conversation at the held seq", conversation("conv_2", 4, v1::CONVERSATION_IDLE), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        calls->answer = [](const std::string&) {
            return conversation("conv_1", 4, v1::CONVERSATION_THINKING);
        };
        started();
        const auto before = controller->conversation();
        int told = 0;
        controller->onChange = [&](const AssistantController&) { ++told; };
        controller->absorbSnapshot(c.given);
        EXPECT_EQ(told, c.taken ? 1 : 0);
        EXPECT_EQ(controller->conversation()->SerializeAsString(),
                  (c.taken ? c.given : *before).SerializeAsString());
    }
    reset();
    controller->absorbSnapshot(conversation("conv_1", 4));
    EXPECT_FALSE(controller->conversation()) << "nothing held, nothing taken";
}

// A pending view tool is carried out once, whether its waiting state comes from the watch, the
// mirror or a call's answer, and answered with the kept answer after a failed send.
TEST_F(AssistantControllerTest, AViewToolRunsOnceAndItsAnswerIsResentWithBackOff) {
    auto performer = std::make_shared<CountingPerformer>();
    controller->performer = performer;
    started();
    // Counts down only on answer requests, because the test for the line's start comes first: the
    // first send and two resends fail, and the third resend is taken.
    int failures = 3;
    calls->answer = [&](const std::string& line) -> FakeAssistantCalls::Answer {
        if (line.starts_with("answer") && failures-- > 0) {
            return CorvaneError("UNAVAILABLE", "gone");
        }
        return waitingOnViewTool(4);
    };
    // Three routes bring the same call c1 at seqs 2, 3 and 4. Each copy is newer than the last, so
    // the call id has to be what prevents a second run.
    calls->watches.back().buffer->push(waitingOnViewTool(2)); // the watch
    controller->absorb(waitingOnViewTool(3));                 // the mirror
    run(controller->stopTurn());                              // a call's answer
    queue->runQueued();
    EXPECT_EQ(performer->requests.size(), 1u);
    EXPECT_EQ(performer->requests[0], AppViewTools::Request(AppViewTools::ShowPlace{ViewPlace::library}));
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "view tool show_place c1: The window shows the Library.") != lines.end());

    std::vector<double> tries;
    // Wraps the earlier function to note the time of each resend. The copy in inner is made before
    // the assignment, and it still refers to failures, so the countdown goes on where the first
    // send left it.
    calls->answer = [&, inner = calls->answer](const std::string& line) {
        if (line.starts_with("answer")) {
            tries.push_back(std::chrono::duration<double>(queue->now()).count());
        }
        return inner(line);
    };
    // The clock has not moved since the first failed send, so this is also the time of that send.
    const double first = std::chrono::duration<double>(queue->now()).count();
    // The resends fall 0.25, 1.25 and 3.25 s from here. The next wait would end at 8.25 s, so a
    // resend after the accepted one would be seen.
    queue->advance(10s);
    ASSERT_EQ(tries.size(), 3u) << "three resends, the last one taken";
    EXPECT_DOUBLE_EQ(tries[0] - first, 0.25);
    EXPECT_DOUBLE_EQ(tries[1] - tries[0], 1.0);
    EXPECT_DOUBLE_EQ(tries[2] - tries[1], 2.0);
    EXPECT_EQ(performer->requests.size(), 1u) << "the window did it once";
    for (const auto& a : calls->answers) {
        EXPECT_EQ(a.result_text(), "The window shows the Library.");
        EXPECT_EQ(a.result_json(), R"({"place":"library"})");
        EXPECT_FALSE(a.is_error());
    }
}

TEST_F(AssistantControllerTest, ViewToolsAnsweredWithoutTheWindow) {
    struct Case {
        const char* name;
        std::string tool, arguments;
        std::string text;
    };
    // reset() leaves the controller without a performer in all three rows, yet the last two still
    // name the bad arguments and the unknown tool. The request is therefore checked before the
    // window is looked for.
    const std::vector<Case> cases = {
        {"no window", "show_place", R"({"place":"radio"})",
         "The app's window is closed, so nothing could be shown."},
        {"bad arguments", "show_place", R"({"place":"settings"})", "place must be radio or library"},
        {"unknown tool", "open_door", "{}", "the app has no view tool named open_door"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        started();
        controller->absorb(waitingOnViewTool(5, "c3", c.tool, c.arguments));
        queue->runQueued();
        ASSERT_EQ(calls->answers.size(), 1u);
        EXPECT_EQ(calls->answers[0].result_text(), c.text);
        EXPECT_EQ(calls->answers[0].result_json(), "");
        EXPECT_TRUE(calls->answers[0].is_error());
        // Compares just the part before the first colon, the tool and the call id; the answer's
        // text follows it.
        EXPECT_EQ(lines.back().substr(0, lines.back().find(':')), "view tool " + c.tool + " c3");
    }
}

// A view-tool answer refused because the daemon deleted the conversation is not resent for ever.
TEST_F(AssistantControllerTest, ALostConversationsViewToolIsNotResent) {
    controller->performer = std::make_shared<CountingPerformer>();
    started();
    calls->answer = [](const std::string&) {
        return CorvaneError("INVALID_ARGUMENT", "there is no conversation called conv_1; it was deleted");
    };
    controller->absorb(waitingOnViewTool(4));
    // Far beyond the waits of the back-off, so a resend that was still planned would have gone out
    // by now.
    queue->advance(60s);
    EXPECT_EQ(calls->count("answer"), 1u);
    EXPECT_TRUE(controller->isLost());
}

} // namespace
} // namespace corvane::app

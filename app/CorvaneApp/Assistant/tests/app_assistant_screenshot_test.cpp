/*
 * Compares pictures of the assistant panel and of the AI settings pane with stored references.
 * Each case opens a session of its own, puts its state straight into the session's fields,
 * settles, and only then builds and shows the widget. Once the window is exposed and Qt's pending
 * events have run, the widget is grabbed and matched under the case's name. Times in the stored
 * state are counted from the harness's clock.
 */
#include "Assistant/AISettingsView.hpp"
#include "Assistant/AssistantColumn.hpp"
#include "Assistant/AssistantPanel.hpp"
#include "CorvaneClient/Assistant/UsageFold.hpp"
#include "ImageCompare.hpp"
#include "SessionHarness.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;

// One question and one reply whose two tool calls cover both outcomes: a table of channels and a
// failed call. Only the state differs between callers, so a change of words here can alter the
// transcript's picture and the card's alike.
v1::Conversation conversation(v1::ConversationState state) {
    v1::Conversation c;
    c.set_conversation_id("conv_1");
    c.set_state(state);
    c.set_seq(4);
    v1::Turn* user = c.add_turns();
    user->set_turn_id("t1");
    user->set_role(v1::ROLE_USER);
    user->set_text("what is active on two metres right now?");
    v1::Turn* reply = c.add_turns();
    reply->set_turn_id("t2");
    reply->set_role(v1::ROLE_ASSISTANT);
    reply->set_text("Two repeaters are busy: <b>GB3WH</b> and GB3TD.");
    v1::ToolCall* scan = reply->add_tools();
    scan->set_call_id("call_1");
    scan->set_tool("scan");
    scan->set_arguments_json(R"({"band":"2m"})");
    scan->set_state(v1::TOOL_CALL_DONE);
    scan->set_result_json(
        R"({"channels":[{"name":"GB3WH Wycombe Hills repeater, Chiltern ridge","frequency_hz":145725000,"mode":"nfm"},{"name":"GB3TD","frequency_hz":145787500,"mode":"nfm"}]})");
    v1::ToolCall* tune = reply->add_tools();
    tune->set_call_id("call_2");
    tune->set_tool("tune");
    tune->set_arguments_json(R"({"frequency":"145.725"})");
    tune->set_state(v1::TOOL_CALL_DONE);
    tune->set_is_error(true);
    tune->set_result_text("the radio is busy");
    return c;
}

// CONVERSATION_STATE_UNSPECIFIED stands for no conversation at all, so pending has an effect only
// with another state. The name serves both as the trace on failure and as the picture's name.
struct Shot {
    const char* name;
    v1::ConversationState state;
    bool pending;
    const char* open; // a step to open, or none
};

// The panel at its width in the states a person sees most: empty, a finished exchange with an
// opened table step whose long name is cut in its cell, and an approval card.
TEST(AssistantScreenshots, ThePanelInItsStates) {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);
    for (const Shot& shot :
         {Shot{"assistant_empty", v1::CONVERSATION_STATE_UNSPECIFIED, false, nullptr},
          Shot{"assistant_transcript", v1::CONVERSATION_IDLE, false, "assistant.step.call-1"},
          Shot{"assistant_card", v1::CONVERSATION_WAITING, true, nullptr}}) {
        SCOPED_TRACE(shot.name);
        SessionHarness h;
        OpenSession& s = h.open();
        if (shot.state != v1::CONVERSATION_STATE_UNSPECIFIED) {
            v1::Conversation c = conversation(shot.state);
            if (shot.pending) {
                v1::PendingAction* p = c.mutable_pending();
                p->set_call_id("call_3");
                p->set_tool("record");
                p->set_arguments_json(R"({"channel":"chan_1","minutes":30})");
                p->set_reason("recording uses disk space");
                p->add_offers(v1::APPROVAL_SCOPE_ONCE);
                p->add_offers(v1::APPROVAL_SCOPE_CONVERSATION);
            }
            s.store(Field::conversation, s.f_.conversation, std::optional(c), [](const auto&) {});
        }
        h.settle();
        AssistantPanel panel(s, s.services().wallNow, {});
        panel.resize(AssistantColumn::panelWidth, 560);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        if (shot.open) {
            // The step of call_1 is found under a name with a dash, call-1. A missing step ends
            // the whole test, since ASSERT returns from it, while a picture that differs still
            // lets the next shot run.
            auto* line = panel.findChild<QAbstractButton*>(QString::fromUtf8(shot.open));
            ASSERT_TRUE(line);
            QTest::mouseClick(line, Qt::LeftButton);
        }
        // The click can leave layout and show events posted; if they were not run first, the grab
        // could catch the step before it is laid out.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(compare.matches(panel.grab().toImage(), shot.name));
    }
}

// The settings' AI pane at the window's size: before any key, and with an accepted key, a feature
// chosen and a day of usage.
TEST(AssistantScreenshots, TheAIPaneBeforeAndAfterAKey) {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);
    for (const bool keyed : {false, true}) {
        const char* name = keyed ? "ai_pane_key" : "ai_pane_empty";
        SCOPED_TRACE(name);
        SessionHarness h;
        OpenSession& s = h.open();
        if (keyed) {
            // A copy is edited and stored whole, so the session takes the key, the feature and the
            // usage as one change.
            MirrorState state = s.fields().state;
            v1::Credential* c = state.ai.add_credentials();
            c->set_provider("openai");
            c->set_label("home");
            c->set_last_four("abcd");
            c->set_endpoint("http://127.0.0.1:8089/v1");
            // Ages are counted back from the harness's clock in nanoseconds: the key was added
            // 3,600 s, or one hour, before it, and checked 120 s, or two minutes, before it.
            const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    h.wallNow.time_since_epoch())
                                    .count();
            c->set_added_at_ns(now - 3'600'000'000'000);
            c->mutable_last_check()->set_outcome(v1::CredentialCheck::ACCEPTED);
            c->mutable_last_check()->set_at_ns(now - 120'000'000'000);
            v1::FeatureModel* f = state.ai.add_features();
            f->set_feature("assistant");
            f->set_provider("openai");
            f->set_model("fake-model");
            v1::UsageLine line;
            // The day comes from the same clock as the ages, not from the date on which the test
            // runs.
            line.set_day(UsageFold::sinceDay(h.wallNow, 0));
            line.set_provider("openai");
            line.set_model("fake-model");
            line.set_feature("assistant");
            line.set_requests(12);
            line.set_input_tokens(48'210);
            line.set_output_tokens(1'904);
            // The single line is passed as a range of one: its own address, then the address just
            // past it.
            state.usage = SharedList<v1::UsageLine>(&line, &line + 1);
            s.store(Field::state, s.f_.state, state, [](const auto&) {});
            // The notice is given as finished words; its abcd and its acceptance repeat what the
            // credential above holds, so the two must be changed together.
            s.setSettingsNotice("OpenAI-compatible key \u2026abcd added; the provider accepted it.");
        }
        h.settle();
        AISettingsView pane(s);
        // Tall enough for the usage table below the features.
        pane.resize(680, keyed ? 860 : 600);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(compare.matches(pane.grab().toImage(), name));
    }
}

} // namespace
} // namespace corvane::app

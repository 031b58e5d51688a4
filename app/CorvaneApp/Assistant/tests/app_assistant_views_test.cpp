#include "AccessibilityAudit.hpp"
#include "Assistant/AssistantColumn.hpp"
#include "Assistant/AssistantField.hpp"
#include "Assistant/AssistantPanel.hpp"
#include "Assistant/AssistantTranscript.hpp"
#include "Assistant/PendingCard.hpp"
#include "Assistant/PlainLabel.hpp"
#include "Assistant/ReplyText.hpp"
#include "Assistant/StepTable.hpp"
#include "Assistant/StepView.hpp"
#include "Assistant/TranscriptColumn.hpp"
#include "Assistant/WaitingRow.hpp"
#include "CorvaneClient/Assistant/AssistantController.hpp"
#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "FakeAssistantCalls.hpp"
#include "SessionHarness.hpp"
#include "Theme/Theme.hpp"
#include "testing/ToldWords.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <cstdlib>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using testing::OpenSession;
using testing::SessionHarness;

constexpr int panelHeight = 640;

struct AssistantViewsTest : ::testing::Test {
    SessionHarness h;

    std::unique_ptr<AssistantPanel> panel(OpenSession& s, std::function<void()> openSettings = {}) {
        auto p = std::make_unique<AssistantPanel>(s, s.services().wallNow, std::move(openSettings));
        p->resize(AssistantColumn::panelWidth, panelHeight);
        p->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(p.get()));
        return p;
    }
    static QWidget* named(QWidget& root, const QString& name) { return root.findChild<QWidget*>(name); }
    static bool shown(QWidget& root, const QString& name) {
        QWidget* w = named(root, name);
        return w && w->isVisibleTo(&root);
    }
    // The visible label showing exactly `text`, or none.
    static QLabel* label(QWidget& root, const QString& text) {
        for (QLabel* l : root.findChildren<QLabel*>()) {
            if (l->text() == text && l->isVisibleTo(&root)) {
                return l;
            }
        }
        return nullptr;
    }
    // The visible words of a turn showing exactly `text`, or none.
    static ReplyText* words(QWidget& root, const QString& text) {
        for (QWidget* w : root.findChildren<QWidget*>(QStringLiteral("assistant.turn.text"))) {
            auto* r = dynamic_cast<ReplyText*>(w);
            if (r && r->text() == text && r->toPlainText() == text && r->isVisibleTo(&root)) {
                return r;
            }
        }
        return nullptr;
    }
    // The session's changes, then Qt's posted layouts and shows, as a turn of the event loop.
    void settle() {
        h.settle();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    void hold(OpenSession& s, std::optional<v1::Conversation> c) {
        s.store(Field::conversation, s.f_.conversation, std::move(c), [](const auto&) {});
        settle();
    }
    template <class T> static T* typed(QWidget& root, const QString& name) {
        return dynamic_cast<T*>(root.findChild<QWidget*>(name));
    }
    static v1::Conversation conversation(v1::ConversationState state) {
        v1::Conversation c;
        c.set_conversation_id("conv_1");
        c.set_state(state);
        c.set_seq(4);
        v1::Turn* user = c.add_turns();
        user->set_turn_id("t1");
        user->set_role(v1::ROLE_USER);
        user->set_text("what is on 2m?");
        v1::Turn* reply = c.add_turns();
        reply->set_turn_id("t2");
        reply->set_role(v1::ROLE_ASSISTANT);
        reply->set_text("Two repeaters are busy.");
        v1::ToolCall* call = reply->add_tools();
        call->set_call_id("call 1");
        call->set_tool("tune");
        call->set_arguments_json(R"({"frequency":"146.52"})");
        call->set_state(v1::TOOL_CALL_DONE);
        call->set_result_text("tuned");
        return c;
    }
    // The session's assistant on calls in memory, the daemon holding c.
    std::shared_ptr<testing::FakeAssistantCalls> assistantOn(OpenSession& s, const v1::Conversation& c) {
        auto calls = std::make_shared<testing::FakeAssistantCalls>(h.queue);
        calls->daemon = c;
        s.makeAssistant(calls);
        return calls;
    }
    // The assistant waiting on the user's approval of a tune, offered once or for the conversation.
    static void askToTune(v1::Conversation& c, const char* callID) {
        c.set_state(v1::CONVERSATION_WAITING);
        v1::PendingAction* pending = c.mutable_pending();
        pending->set_call_id(callID);
        pending->set_tool("tune");
        pending->set_arguments_json(R"({"frequency":"146.52"})");
        pending->add_offers(v1::APPROVAL_SCOPE_ONCE);
        pending->add_offers(v1::APPROVAL_SCOPE_CONVERSATION);
    }
    // Written when CORVANE_VIEW_SHOTS names a directory, to look at by eye.
    static void shoot(QWidget& w, const char* name) {
        if (const char* dir = std::getenv("CORVANE_VIEW_SHOTS")) {
            w.grab().save(QString::fromUtf8(dir) + QStringLiteral("/") + QString::fromUtf8(name) +
                          QStringLiteral(".png"));
        }
    }
};

// Before any conversation: what the assistant does, the missing model with the way to Settings,
// and a header without state word or New Conversation.
TEST_F(AssistantViewsTest, WithoutAConversationItExplainsItselfAndPointsToSettings) {
    OpenSession& s = h.open();
    int opened = 0;
    auto p = panel(s, [&] { ++opened; });
    EXPECT_TRUE(shown(*p, "assistant.empty"));
    EXPECT_FALSE(shown(*p, "assistant.transcript"));
    EXPECT_TRUE(label(*p, QString::fromUtf8(AssistantWords::whatItDoes.data(),
                                            static_cast<qsizetype>(AssistantWords::whatItDoes.size()))));
    EXPECT_TRUE(label(*p, QString::fromStdString(AssistantWords::noModel())));
    EXPECT_FALSE(shown(*p, "assistant.new"));
    EXPECT_FALSE(shown(*p, "assistant.state"));
    auto* settings = qobject_cast<QAbstractButton*>(named(*p, "assistant.settings"));
    ASSERT_TRUE(settings);
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    shoot(*p, "assistant_empty");

    // A provider for the assistant feature hides the missing-model line.
    MirrorState state = s.fields().state;
    v1::FeatureModel* f = state.ai.add_features();
    f->set_feature("assistant");
    f->set_provider("anthropic");
    s.store(Field::state, s.f_.state, state, [](const auto&) {});
    settle();
    EXPECT_FALSE(label(*p, QString::fromStdString(AssistantWords::noModel())));
}

// A conversation with turns shows the transcript; a conversation without turns keeps the empty
// state; the header's word follows the state, and "gone" while lost.
TEST_F(AssistantViewsTest, TheTranscriptAndTheHeaderFollowTheConversation) {
    OpenSession& s = h.open();
    auto p = panel(s);
    v1::Conversation empty;
    empty.set_conversation_id("conv_1");
    empty.set_state(v1::CONVERSATION_IDLE);
    hold(s, empty);
    EXPECT_TRUE(shown(*p, "assistant.empty"));
    EXPECT_TRUE(shown(*p, "assistant.new"));

    hold(s, conversation(v1::CONVERSATION_IDLE));
    EXPECT_FALSE(shown(*p, "assistant.empty"));
    EXPECT_TRUE(shown(*p, "assistant.transcript"));
    EXPECT_TRUE(words(*p, QStringLiteral("what is on 2m?")));
    EXPECT_TRUE(words(*p, QStringLiteral("Two repeaters are busy.")));
    EXPECT_TRUE(named(*p, "assistant.step.call-1"));
    auto* header = typed<AssistantHeader>(*p, "assistant.header");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->stateWord().toStdString(),
              ConversationView(conversation(v1::CONVERSATION_IDLE)).stateWord());
    shoot(*p, "assistant_transcript");

    // The kept turn widget is the same one after a newer copy.
    TurnView* before = p->transcript()->turnView("t1");
    v1::Conversation newer = conversation(v1::CONVERSATION_THINKING);
    newer.set_seq(5);
    hold(s, newer);
    EXPECT_EQ(p->transcript()->turnView("t1"), before);

    s.store(Field::assistantLost, s.f_.assistantLost, true, [](const auto&) {});
    settle();
    EXPECT_EQ(header->stateWord(), QStringLiteral("gone"));
}

// Markup in a reply, a question or a reason is shown as it is written and loads nothing.
TEST_F(AssistantViewsTest, OutsideWordsAreShownAsPlainText) {
    OpenSession& s = h.open();
    auto p = panel(s);
    const QString markup = QStringLiteral(R"(<b>x</b><img src="/etc/hostname">)");
    v1::Conversation c = conversation(v1::CONVERSATION_WAITING);
    c.mutable_turns(1)->set_text(markup.toStdString());
    c.mutable_turns(0)->set_text(markup.toStdString());
    hold(s, c);
    for (QLabel* l : p->findChildren<QLabel*>()) {
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
        EXPECT_NE(l->text(), markup) << "the turns' words are not labels";
    }
    int found = 0;
    for (QWidget* w : p->findChildren<QWidget*>(QStringLiteral("assistant.turn.text"))) {
        auto* r = dynamic_cast<ReplyText*>(w);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->acceptRichText());
        found += r->toPlainText() == markup && !r->toHtml().contains(QStringLiteral("<img"));
    }
    EXPECT_EQ(found, 2);
    shoot(*p, "assistant_markup");
}

// An approval question shows the card; a view tool's question never does. The conversation's error
// and the session's notice each get their line.
TEST_F(AssistantViewsTest, TheCardAndTheNoticeLinesFollowWhatIsHeld) {
    OpenSession& s = h.open();
    auto p = panel(s);
    v1::Conversation c = conversation(v1::CONVERSATION_WAITING);
    v1::PendingAction* pending = c.mutable_pending();
    pending->set_call_id("call_2");
    pending->set_tool("tune");
    pending->set_arguments_json(R"({"frequency":"146.52"})");
    pending->set_reason("another client is using the radio");
    pending->add_offers(v1::APPROVAL_SCOPE_ONCE);
    pending->add_offers(v1::APPROVAL_SCOPE_CONVERSATION);
    hold(s, c);
    auto* card = typed<PendingCard>(*p, "assistant.card");
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisibleTo(p.get()));
    shoot(*p, "assistant_card");

    pending->set_view_tool(true);
    c.set_seq(5);
    hold(s, c);
    EXPECT_FALSE(card->isVisibleTo(p.get()));

    EXPECT_FALSE(shown(*p, "assistant.error"));
    EXPECT_FALSE(shown(*p, "assistant.notice"));
    c.clear_pending();
    c.set_state(v1::CONVERSATION_FAILED);
    c.mutable_error()->set_code("PROVIDER_ERROR");
    c.mutable_error()->set_message("the provider refused the key");
    c.set_seq(6);
    hold(s, c);
    EXPECT_TRUE(shown(*p, "assistant.error"));
    s.store(Field::assistantNotice, s.f_.assistantNotice,
            std::optional(AssistantNotice{"The assistant could not start.", true}), [](const auto&) {});
    settle();
    auto* notice = typed<AssistantNoticeLine>(*p, "assistant.notice");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisibleTo(p.get()));
    EXPECT_EQ(notice->text(), QStringLiteral("The assistant could not start."));
}

// Return hands the text on, Shift+Return breaks the line; the field grows to four lines, no more.
TEST_F(AssistantViewsTest, ReturnSendsAndShiftReturnBreaksTheLine) {
    OpenSession& s = h.open();
    auto p = panel(s);
    AssistantInput* input = p->field()->input();
    ASSERT_EQ(input->objectName(), QStringLiteral("assistant.input"));
    int submitted = 0;
    input->submitted = [&] { ++submitted; };
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("one"));
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(input, QStringLiteral("two"));
    EXPECT_EQ(input->toPlainText(), QStringLiteral("one\ntwo"));
    EXPECT_EQ(submitted, 0);
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(submitted, 1);
    const int twoLines = input->sizeHint().height();
    input->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6"));
    EXPECT_EQ(input->linesShown(), 4);
    EXPECT_GT(input->sizeHint().height(), twoLines);
}

// A step opens on its line into readable lines, and its JSON button shows the pretty-printed call.
TEST_F(AssistantViewsTest, AStepOpensIntoLinesAndIntoJSON) {
    OpenSession& s = h.open();
    auto p = panel(s);
    hold(s, conversation(v1::CONVERSATION_IDLE));
    auto* line = typed<QAbstractButton>(*p, "assistant.step.call-1");
    ASSERT_TRUE(line);
    auto* step = dynamic_cast<StepView*>(line->parentWidget());
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->isOpen());
    QTest::mouseClick(line, Qt::LeftButton);
    settle();
    EXPECT_TRUE(step->isOpen());
    EXPECT_TRUE(label(*p, QStringLiteral("146.52")));
    auto* json = typed<QAbstractButton>(*p, "assistant.step.call-1.json");
    ASSERT_TRUE(json);
    QTest::mouseClick(json, Qt::LeftButton);
    settle();
    EXPECT_TRUE(label(*p, QStringLiteral("{\n  \"frequency\": \"146.52\"\n}")));
    StepBody* body = nullptr;
    for (QWidget* w = json; w != nullptr && body == nullptr; w = w->parentWidget()) {
        body = dynamic_cast<StepBody*>(w);
    }
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->showsJSON());
    EXPECT_LE(body->height(), StepBody::maxHeight);
    shoot(*p, "assistant_step_json");
    QTest::mouseClick(line, Qt::LeftButton);
    settle();
    EXPECT_FALSE(step->isOpen());
}

// A long name in a result table is cut at its end with "…" in its cell, and the columns after it
// stay inside the step's box.
TEST_F(AssistantViewsTest, AResultTableCutsALongCellAndKeepsItsColumns) {
    OpenSession& s = h.open();
    auto p = panel(s);
    v1::Conversation c = conversation(v1::CONVERSATION_IDLE);
    v1::ToolCall* call = c.mutable_turns(1)->mutable_tools(0);
    const std::string longName = "GB3WH Wycombe Hills repeater on the Chiltern ridge above the town";
    call->clear_result_text();
    call->set_result_json(
        R"({"channels":[{"name":")" + longName +
        R"(","frequency_hz":145725000,"mode":"nfm"},{"name":"GB3TD","frequency_hz":145787500,"mode":"nfm"}]})");
    hold(s, c);
    auto* line = typed<QAbstractButton>(*p, "assistant.step.call-1");
    ASSERT_TRUE(line);
    QTest::mouseClick(line, Qt::LeftButton);
    settle();
    const QList<QLabel*> cells = p->findChildren<QLabel*>(QStringLiteral("assistant.step.cell"));
    ASSERT_EQ(cells.size(), 6);
    StepBody* body = nullptr;
    for (QWidget* w = cells[0]; w != nullptr && body == nullptr; w = w->parentWidget()) {
        body = dynamic_cast<StepBody*>(w);
    }
    ASSERT_TRUE(body);
    const QString whole = QString::fromStdString(longName);
    QLabel* cut = cells[0];
    EXPECT_TRUE(cut->text().endsWith(QStringLiteral("\u2026"))) << cut->text().toStdString();
    EXPECT_TRUE(whole.startsWith(cut->text().chopped(1))) << cut->text().toStdString();
    EXPECT_EQ(cut->toolTip(), whole);
    EXPECT_EQ(cut->accessibleName(), whole);
    EXPECT_EQ(cut->fontMetrics().height(), cut->height()) << "one line";
    for (int i = 1; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i]->toolTip(), QString())
            << "a cell that fits is whole: " << cells[i]->text().toStdString();
    }
    const int inside = body->mapToGlobal(QPoint(body->width(), 0)).x();
    for (QLabel* cell : cells) {
        EXPECT_LE(cell->mapToGlobal(QPoint(cell->width(), 0)).x(), inside) << cell->text().toStdString();
        EXPECT_TRUE(cell->isVisibleTo(p.get()));
    }
    EXPECT_EQ(cells[2]->text(), QStringLiteral("nfm"));
    EXPECT_EQ(cells[5]->text(), QStringLiteral("nfm"));
    shoot(*p, "assistant_step_long_cell");
}

// Short columns keep their width; the wide ones share what is left, alike.
TEST(StepTableTest, OnlyTheWidestColumnsAreCut) {
    StepDetail::Table t;
    t.columns = {"a", "b", "c"};
    t.rows = {{std::string(60, 'x'), "short", std::string(40, 'y')}};
    StepTable table(t);
    const std::vector<int> natural = table.columnWidths(100'000);
    ASSERT_EQ(natural.size(), 3u);
    EXPECT_LT(natural[1], natural[2]);
    EXPECT_LT(natural[2], natural[0]);
    const int all = natural[0] + natural[1] + natural[2] + 2 * StepTable::columnGap;
    EXPECT_EQ(table.columnWidths(all), natural);
    EXPECT_EQ(table.sizeHint().width(), all);
    // Room for the short one and two of half the long one's width.
    const int half = natural[2] / 2;
    const std::vector<int> cut = table.columnWidths(natural[1] + 2 * half + 2 * StepTable::columnGap);
    EXPECT_EQ(cut, (std::vector<int>{half, natural[1], half}));
    // The middle one whole too, when the short one and it fit beside the cut.
    const int room = natural[1] + natural[2] + (natural[2] + 8) + 2 * StepTable::columnGap;
    EXPECT_EQ(table.columnWidths(room), (std::vector<int>{natural[2] + 8, natural[1], natural[2]}));
}

// Allow answers the daemon's question through the controller, with the scope it names; Return
// in the field sends the draft.
TEST_F(AssistantViewsTest, TheCardAndTheFieldActThroughTheController) {
    OpenSession& s = h.open();
    v1::Conversation c = conversation(v1::CONVERSATION_IDLE);
    auto calls = assistantOn(s, c);
    auto p = panel(s);
    ASSERT_TRUE(s.fields().assistant);
    ASSERT_TRUE(s.fields().assistant->start().await_resume());
    settle();

    AssistantInput* input = p->field()->input();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("hello"));
    settle();
    QTest::keyClick(input, Qt::Key_Return);
    settle();
    EXPECT_EQ(calls->count("send conv_1 hello"), 1u);

    c = calls->daemon;
    c.set_seq(c.seq() + 1);
    askToTune(c, "call_2");
    calls->daemon = c;
    s.fields().assistant->absorb(c);
    settle();
    auto* allow = typed<QAbstractButton>(*p, "assistant.allow");
    ASSERT_TRUE(allow);
    ASSERT_TRUE(allow->isVisibleTo(p.get()));
    QTest::mouseClick(allow, Qt::LeftButton);
    settle();
    EXPECT_EQ(calls->count("resolve conv_1 call_2 true 1"), 1u);
    // The watch ends with the controller, as the session's stop() ends it.
    s.fields().assistant->close();
    settle();
}

TEST_F(AssistantViewsTest, TheWaitingRowCountsWholeSecondsFromThree) {
    using TP = WaitingRow::TimePoint;
    const TP since(std::chrono::duration<double>(1000.0));
    const auto at = [&](double s) { return since + std::chrono::duration<double>(s); };
    EXPECT_EQ(WaitingRow::words(since, at(0.3)), QStringLiteral("thinking\u2026"));
    EXPECT_EQ(WaitingRow::words(since, at(2.99)), QStringLiteral("thinking\u2026"));
    EXPECT_EQ(WaitingRow::words(since, at(3.3)), QStringLiteral("thinking\u2026 3s"));
    EXPECT_EQ(WaitingRow::words(since, at(61.0)), QStringLiteral("thinking\u2026 61s"));
}

} // namespace
} // namespace corvane::app

namespace corvane::app {
namespace {

// The label factory keeps its heights per width: a new text, margin or font is measured afresh.
// Each wrapped line of a turn's words stands 3 points below the one above it, in the bubble and in
// the reply, and the height asked for holds them all.
TEST_F(AssistantViewsTest, ATurnsLinesAreThreePointsApart) {
    OpenSession& s = h.open();
    auto p = panel(s);
    v1::Conversation c = conversation(v1::CONVERSATION_IDLE);
    const std::string many =
        "Two repeaters are busy on two metres right now, and a third one keeps coming back "
        "every few minutes with a short call.";
    c.mutable_turns(0)->set_text(many);
    c.mutable_turns(1)->set_text(many);
    hold(s, c);
    const QList<QWidget*> texts = p->findChildren<QWidget*>(QStringLiteral("assistant.turn.text"));
    ASSERT_EQ(texts.size(), 2);
    for (QWidget* w : texts) {
        auto* r = dynamic_cast<ReplyText*>(w);
        ASSERT_TRUE(r);
        const QTextLayout* layout = r->document()->firstBlock().layout();
        ASSERT_GE(layout->lineCount(), 3) << "wraps";
        for (int i = 1; i < layout->lineCount(); ++i) {
            const QTextLine above = layout->lineAt(i - 1);
            EXPECT_NEAR(layout->lineAt(i).y() - above.y(), above.height() + ReplyText::lineSpacing, 0.5) << i;
        }
        const QTextLine last = layout->lineAt(layout->lineCount() - 1);
        const QMargins m = r->padding();
        EXPECT_EQ(r->viewport()->geometry(), r->rect() - m) << "the words inside their padding";
        EXPECT_GE(r->viewport()->height(), qCeil(last.y() + last.height())) << "no line is cut";
        EXPECT_EQ(r->verticalScrollBar()->maximum(), 0) << "nothing to scroll";
    }
    EXPECT_LE(texts[0]->width(), TurnView::bubbleWidth);
    EXPECT_EQ(dynamic_cast<ReplyText*>(texts[0])->padding(), QMargins(10, 6, 10, 6)) << "the bubble";
    EXPECT_EQ(dynamic_cast<ReplyText*>(texts[1])->padding(), QMargins()) << "the reply";
    shoot(*p, "assistant_line_spacing");
}

TEST(PlainLabelTest, AKeptHeightFollowsTheTextMarginsAndFont) {
    std::unique_ptr<QLabel> l(
        plainLabel(QStringLiteral("short"), Theme::Font::reply(), Theme::ink(), nullptr));
    const int one = l->heightForWidth(120);
    EXPECT_EQ(l->heightForWidth(120), one);
    l->setText(QStringLiteral("a much longer reply that has to wrap over several lines at this width"));
    const int several = l->heightForWidth(120);
    EXPECT_GT(several, one);
    EXPECT_LT(l->heightForWidth(400), several) << "another width, measured for itself";
    l->setContentsMargins(0, 10, 0, 10);
    EXPECT_EQ(l->heightForWidth(120), several + 20);
    QFont big = l->font();
    big.setPixelSize(big.pixelSize() > 0 ? big.pixelSize() * 2 : 30);
    l->setFont(big);
    EXPECT_GT(l->heightForWidth(120), several + 20);
}

} // namespace
} // namespace corvane::app

namespace corvane::app {
namespace {

// A selectable wrapped label measures on a document of its own: every answer must be QLabel's,
// which measures through its text control. Each text at each margin and width.
TEST(PlainLabelTest, ASelectableLabelMeasuresAsQLabelDoes) {
    const std::vector<QString> texts = {
        QString(),
        QStringLiteral("ok"),
        QStringLiteral("what is active on two metres right now?"),
        QStringLiteral("Two repeaters are busy: GB3WH on 145.725 MHz and GB3TD on 145.7875 MHz, and the "
                       "beacon on 144.430 MHz keeps sending its call every minute."),
        QStringLiteral("first paragraph\n\nsecond one, after an empty line\nthird"),
        QStringLiteral("corv://recordings/01HZXAMPLEVERYLONGIDENTIFIERWITHOUTANYBREAKS/part/3 is it"),
        QStringLiteral("<b>x</b><img src=\"/etc/hostname\">"),
    };
    const std::vector<QMargins> margins = {QMargins(), QMargins(10, 6, 10, 6)};
    for (const QString& text : texts) {
        for (const QMargins& m : margins) {
            SCOPED_TRACE(text.toStdString() + " margins " + std::to_string(m.left()));
            std::unique_ptr<QLabel> ours(
                plainLabel(text, Theme::Font::reply(), Theme::inkSecondary(), nullptr, true, true));
            QLabel theirs;
            theirs.setTextFormat(Qt::PlainText);
            theirs.setText(text);
            theirs.setFont(Theme::Font::reply());
            theirs.setWordWrap(true);
            theirs.setAlignment(Qt::AlignLeft | Qt::AlignTop);
            theirs.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            ours->setContentsMargins(m);
            theirs.setContentsMargins(m);
            for (const int width : {0, 40, 120, 230, 274, 2000}) {
                EXPECT_EQ(ours->heightForWidth(width), theirs.heightForWidth(width)) << "at " << width;
            }
            EXPECT_EQ(ours->sizeHint(), theirs.sizeHint());
            EXPECT_EQ(ours->minimumSizeHint(), theirs.minimumSizeHint());
        }
    }
}

} // namespace
} // namespace corvane::app

namespace corvane::app {
namespace {

// A row as high as twice its width over a hundred, counting how often it is measured.
class CountedRow : public QWidget {
public:
    using QWidget::QWidget;
    mutable int asked = 0;
    int extra = 0;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        ++asked;
        return 2 * width / 100 + extra;
    }
    QSize sizeHint() const override { return {50, 10}; }
    QSize minimumSizeHint() const override { return {30 + extra, 5}; }
};

// Rows top to bottom at the column's inner width, hidden ones left out with their gap; a row is
// measured again only after it changes.
TEST(TranscriptColumnTest, PlacesRowsAndMeasuresOnlyTheChangedOne) {
    QWidget host;
    auto* column = new TranscriptColumn(&host);
    column->setContentsMargins(16, 16, 16, 16);
    column->setRowGap(6);
    std::vector<CountedRow*> rows;
    for (int i = 0; i < 4; ++i) {
        rows.push_back(new CountedRow(&host));
        column->insertWidget(i, rows.back());
    }
    rows[2]->hide();
    struct Case {
        int width;
        int height;
    };
    // Inner width 300 - 32: each shown row 2 * 268 / 100 = 5 high; three rows, two gaps.
    for (const Case c : {Case{300, 32 + 3 * 5 + 2 * 6}, Case{532, 32 + 3 * 10 + 2 * 6}}) {
        EXPECT_EQ(column->heightForWidth(c.width), c.height) << c.width;
    }
    EXPECT_EQ(column->minimumSize(), QSize(30 + 32, 32));
    host.resize(300, 300);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(rows[0]->geometry(), QRect(16, 16, 268, 5));
    EXPECT_EQ(rows[1]->geometry(), QRect(16, 27, 268, 5));
    EXPECT_EQ(rows[3]->geometry(), QRect(16, 38, 268, 5));

    for (CountedRow* r : rows) {
        r->asked = 0;
    }
    rows[1]->extra = 20;
    rows[1]->updateGeometry();
    QCoreApplication::processEvents();
    EXPECT_EQ(column->heightForWidth(300), 32 + 3 * 5 + 20 + 2 * 6);
    EXPECT_EQ(rows[3]->geometry(), QRect(16, 58, 268, 5));
    EXPECT_EQ(column->minimumSize(), QSize(50 + 32, 32)) << "the changed row's minimum";
    EXPECT_GT(rows[1]->asked, 0);
    EXPECT_EQ(rows[0]->asked, 0) << "an unchanged row keeps its height";
    EXPECT_EQ(rows[3]->asked, 0);
}

// What a screen reader reads of the panel's controls, before a conversation and with a turn, a step
// and an approval question; each action does what the click does, through the controller.
TEST_F(AssistantViewsTest, AScreenReaderFindsNamesAndWorksEveryControl) {
    OpenSession& s = h.open();
    auto calls = std::make_shared<testing::FakeAssistantCalls>(h.queue);
    v1::Conversation c = conversation(v1::CONVERSATION_IDLE);
    calls->daemon = c;
    s.makeAssistant(calls);
    int opened = 0;
    auto p = panel(s, [&] { ++opened; });
    const QString press = QAccessibleActionInterface::pressAction();
    struct Row {
        const char* id;
        QAccessible::Role role;
        QString name;
        QString description;
        QStringList actions;
    };
    const auto read = [&](const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.id);
            const QString id = QString::fromLatin1(row.id);
            QWidget* w = p->objectName() == id ? p.get() : named(*p, id);
            ASSERT_TRUE(w);
            const testing::Reading r = testing::readingOf(w);
            EXPECT_EQ(r.role, row.role) << r;
            EXPECT_EQ(r.name, row.name) << r;
            EXPECT_EQ(r.description, row.description) << r;
            EXPECT_TRUE(r.enabled && r.showing) << r;
            EXPECT_EQ(r.focusable, row.role != QAccessible::Grouping) << r;
            QStringList listed = r.actions;
            listed.removeAll(QStringLiteral("SetFocus"));
            EXPECT_EQ(listed, row.actions) << r;
        }
        EXPECT_THAT(testing::accessibilityProblems(p.get()), ::testing::IsEmpty());
    };
    read({{"assistant.panel", QAccessible::Grouping, "", "", {}},
          {"assistant.settings", QAccessible::Button, "Open Settings", "", {press}},
          {"assistant.input", QAccessible::EditableText, "Ask the assistant", "", {}}});
    ASSERT_TRUE(testing::act(named(*p, "assistant.settings"), press));
    EXPECT_EQ(opened, 1);

    ASSERT_TRUE(s.fields().assistant->start().await_resume());
    settle();
    uint64_t seq = 100;
    const auto ask = [&](const char* callID) {
        c = conversation(v1::CONVERSATION_WAITING);
        seq += 10;
        c.set_seq(seq);
        askToTune(c, callID);
        calls->daemon = c;
        s.fields().assistant->absorb(c);
        settle();
    };
    ask("call_2");
    read({{"assistant.panel", QAccessible::Grouping, "", "", {}},
          {"assistant.new",
           QAccessible::Button,
           "New Conversation",
           "New Conversation: ends this one and starts empty",
           {press}},
          {"assistant.step.call-1", QAccessible::Button, "tune 146.52, done", "", {press}},
          {"assistant.decline", QAccessible::Button, "Decline", "Decline: tune to 146.52", {press}},
          {"assistant.allow.conversation",
           QAccessible::Button,
           "Allow in this chat",
           "Allow in this chat: tune to 146.52",
           {press}},
          {"assistant.allow", QAccessible::Button, "Allow", "Allow: tune to 146.52", {press}},
          {"assistant.input", QAccessible::EditableText, "Ask the assistant", "", {}}});
    // The turns' words are what is read of them.
    QStringList turns;
    for (QWidget* t : p->findChildren<QWidget*>(QStringLiteral("assistant.turn.text"))) {
        if (t->isVisibleTo(p.get())) {
            turns << testing::readingOf(t).name;
        }
    }
    EXPECT_EQ(turns,
              (QStringList{QStringLiteral("what is on 2m?"), QStringLiteral("Two repeaters are busy.")}));

    // A step opens on Press and shows its JSON on its button's Press, as on clicks.
    auto* step = dynamic_cast<StepView*>(named(*p, "assistant.step.call-1")->parentWidget());
    ASSERT_TRUE(step);
    ASSERT_TRUE(testing::act(named(*p, "assistant.step.call-1"), press));
    settle();
    EXPECT_TRUE(step->isOpen());
    // The JSON switch reads the form shown as its state, not in its words alone.
    const QString toggle = QAccessibleActionInterface::toggleAction();
    read({{"assistant.step.call-1.json",
           QAccessible::CheckBox,
           "JSON",
           "Show the call's JSON",
           {press, toggle}}});
    EXPECT_FALSE(testing::readingOf(named(*p, "assistant.step.call-1.json")).checked);
    {
        testing::HeardEvents heard;
        ASSERT_TRUE(testing::act(named(*p, "assistant.step.call-1.json"), press));
        settle();
        EXPECT_THAT(heard.words(), ::testing::Contains("checked of assistant.step.call-1.json"));
    }
    EXPECT_TRUE(label(*p, QStringLiteral("{\n  \"frequency\": \"146.52\"\n}")));
    read({{"assistant.step.call-1.json",
           QAccessible::CheckBox,
           "JSON",
           "Show the call as lines",
           {press, toggle}}});
    EXPECT_TRUE(testing::readingOf(named(*p, "assistant.step.call-1.json")).checked);
    ASSERT_TRUE(testing::act(named(*p, "assistant.step.call-1"), press));
    settle();
    EXPECT_FALSE(step->isOpen());

    // Each answer of the card, once, with its scope.
    struct Answer {
        const char* button;
        const char* callID;
        const char* call;
    };
    for (const Answer& a : {Answer{"assistant.decline", "call_2", "resolve conv_1 call_2 false 0"},
                            Answer{"assistant.allow.conversation", "call_3", "resolve conv_1 call_3 true 2"},
                            Answer{"assistant.allow", "call_4", "resolve conv_1 call_4 true 1"}}) {
        SCOPED_TRACE(a.button);
        if (std::string(a.callID) != "call_2") {
            ask(a.callID);
        }
        ASSERT_TRUE(testing::act(named(*p, QString::fromLatin1(a.button)), press));
        settle();
        EXPECT_EQ(calls->count(a.call), 1u);
    }
    EXPECT_EQ(calls->count("resolve"), 3u);
    ASSERT_TRUE(testing::act(named(*p, "assistant.new"), press));
    settle();
    EXPECT_EQ(calls->count("end conv_1"), 1u);
    s.fields().assistant->close();
    settle();
}

} // namespace
} // namespace corvane::app

namespace corvane::app {
namespace {

// What a screen reader is told as the conversation goes, wherever the focus is: a reply once the
// model stops writing it, whole and once; a question when it comes, with its note; the
// conversation's error and the panel's notice; nothing that stood there before the panel showed.
TEST_F(AssistantViewsTest, WhatComesIsToldOnceInTheWordsThePanelShows) {
    OpenSession& s = h.open();
    v1::Conversation c = conversation(v1::CONVERSATION_IDLE);
    hold(s, c);
    testing::ToldWords told;
    ASSERT_TRUE(told.listening());
    auto p = panel(s);
    settle();
    EXPECT_THAT(told.take(), ::testing::IsEmpty()) << "the reply held before the panel showed";

    uint64_t seq = 10;
    const auto next = [&](v1::Conversation& at) {
        at.set_seq(++seq);
        hold(s, at);
        return told.take();
    };
    using W = std::vector<std::string>;
    // The person asks; the model writes its reply in two pieces, then stops.
    v1::Turn* ask = c.add_turns();
    ask->set_turn_id("t3");
    ask->set_role(v1::ROLE_USER);
    ask->set_text("and on 70 cm?");
    c.set_state(v1::CONVERSATION_THINKING);
    EXPECT_EQ(next(c), W{}) << "the person's own words";
    v1::Turn* reply = c.add_turns();
    reply->set_turn_id("t4");
    reply->set_role(v1::ROLE_ASSISTANT);
    reply->set_text("One repeater.");
    EXPECT_EQ(next(c), W{}) << "still writing";
    reply->set_text("One repeater.\n\nIt is quiet now.");
    reply->set_done(true);
    c.set_state(v1::CONVERSATION_IDLE);
    EXPECT_EQ(next(c), (W{"One repeater.\n\nIt is quiet now."}));
    EXPECT_EQ(next(c), W{}) << "a newer copy of the same reply";

    // A reply that stops to ask: its words so far and the question in one line; the rest after.
    v1::Turn* more = c.add_turns();
    more->set_turn_id("t5");
    more->set_role(v1::ROLE_ASSISTANT);
    more->set_text("I can clear that recording.");
    v1::PendingAction* pending = c.mutable_pending();
    pending->set_call_id("call_9");
    pending->set_tool("delete_recording");
    pending->set_arguments_json(R"({"recording":"rec_1"})");
    pending->set_reason("it deletes the files");
    pending->add_offers(v1::APPROVAL_SCOPE_ONCE);
    c.set_state(v1::CONVERSATION_WAITING);
    const W asked = next(c);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_THAT(asked[0], ::testing::StartsWith("I can clear that recording. The assistant wants to delete a "
                                                "recording."));
    auto* note = typed<QLabel>(*p, "assistant.card.note");
    ASSERT_TRUE(note);
    EXPECT_THAT(asked[0], ::testing::EndsWith(" " + note->text().toStdString())) << "the card's note too";
    EXPECT_EQ(next(c), W{}) << "the same question";
    c.clear_pending();
    c.set_state(v1::CONVERSATION_THINKING);
    EXPECT_EQ(next(c), W{});
    more->set_text("I can clear that recording.\n\nDone.");
    more->set_done(true);
    c.set_state(v1::CONVERSATION_IDLE);
    EXPECT_EQ(next(c), W{"Done."});

    // The conversation's error, and the notice, each once.
    c.set_state(v1::CONVERSATION_FAILED);
    c.mutable_error()->set_code("PROVIDER_ERROR");
    c.mutable_error()->set_message("the provider refused the key");
    const W failed = next(c);
    ASSERT_EQ(failed.size(), 1u);
    auto* error = typed<AssistantNoticeLine>(*p, "assistant.error");
    ASSERT_TRUE(error);
    EXPECT_EQ(failed[0], error->text().toStdString());
    s.store(Field::assistantNotice, s.f_.assistantNotice,
            std::optional(AssistantNotice{"The daemon is not running, so nothing was written.", false}),
            [](const auto&) {});
    settle();
    EXPECT_EQ(told.take(), W{"The daemon is not running, so nothing was written."});
    EXPECT_EQ(next(c), W{});
}

// The focus on an answer stays in the panel: on the held answer while the daemon takes it, on the
// next question's Allow, else in the field; each answer says what it answers.
TEST_F(AssistantViewsTest, AnAnswerKeepsTheFocusInThePanel) {
    OpenSession& s = h.open();
    v1::Conversation c = conversation(v1::CONVERSATION_IDLE);
    auto calls = assistantOn(s, c);
    auto p = panel(s);
    ASSERT_TRUE(s.fields().assistant->start().await_resume());
    // The daemon takes its time over each answer: the next question is what ends the wait.
    calls->latency = std::chrono::duration_cast<MainQueue::Duration>(std::chrono::hours(1));
    p->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.get()));
    settle();
    uint64_t seq = 100;
    const auto show = [&](v1::Conversation at) {
        at.set_seq(seq += 10);
        calls->daemon = at;
        s.fields().assistant->absorb(at);
        settle();
    };
    const auto focused = [] {
        QWidget* f = QApplication::focusWidget();
        return f ? f->objectName().toStdString() : std::string("(none)");
    };
    struct Step {
        const char* what;
        const char* press; // the answer pressed by its key, or none
        const char* next;  // the daemon's next question, or none
        const char* focus;
    };
    const Step steps[] = {
        {"Allow pressed", "assistant.allow", nullptr, "assistant.allow"},
        {"the next question", nullptr, "call_3", "assistant.allow"},
        {"Decline pressed", "assistant.decline", nullptr, "assistant.decline"},
        {"another question", nullptr, "call_4", "assistant.allow"},
        {"Allow in this chat pressed", "assistant.allow.conversation", nullptr,
         "assistant.allow.conversation"},
        {"no question after it", nullptr, nullptr, "assistant.input"},
    };
    c = conversation(v1::CONVERSATION_WAITING);
    askToTune(c, "call_2");
    show(c);
    auto* allow = typed<AssistantButton>(*p, "assistant.allow");
    ASSERT_TRUE(allow);
    for (const char* id : {"assistant.decline", "assistant.allow.conversation", "assistant.allow"}) {
        const QString description = testing::readingOf(named(*p, id)).description;
        EXPECT_TRUE(description.endsWith(QStringLiteral(": tune to 146.52")))
            << id << ": " << description.toStdString();
    }
    EXPECT_EQ(testing::readingOf(allow).description, QStringLiteral("Allow: tune to 146.52"));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.press) {
            QWidget* answer = named(*p, QString::fromLatin1(step.press));
            answer->setFocus(Qt::TabFocusReason);
            QTest::keyClick(answer, Qt::Key_Space);
            // Held while the daemon takes it: unavailable to a screen reader, and the focus stays.
            EXPECT_FALSE(testing::readingOf(answer).enabled);
            EXPECT_EQ(focused(), step.focus);
            settle();
            continue;
        }
        c = conversation(step.next ? v1::CONVERSATION_WAITING : v1::CONVERSATION_THINKING);
        if (step.next) {
            askToTune(c, step.next);
        }
        show(c);
        EXPECT_EQ(focused(), step.focus);
        if (step.next) {
            EXPECT_TRUE(testing::readingOf(allow).enabled) << "a new question is answered afresh";
        }
    }
    EXPECT_EQ(calls->count("resolve"), 3u);
    // The daemon's answers come back at last, and the calls end.
    h.queue->advance(std::chrono::duration_cast<MainQueue::Duration>(std::chrono::hours(2)));
    settle();
    s.fields().assistant->close();
    settle();
}

} // namespace
} // namespace corvane::app

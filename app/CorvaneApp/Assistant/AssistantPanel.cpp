/*
 * Shows the conversation with the assistant from the session's fields: header, transcript or
 * introduction, the question waiting for an answer, error and notice lines, and the input field.
 * On a change of a watched field, follow() builds one ConversationView and passes it to the parts,
 * so they all show the same moment. It then calls tell(), which announces what is new to a screen
 * reader. tell() compares with what it last saw, so it has to run on every pass, including those
 * with nothing to say.
 */
#include "Assistant/AssistantPanel.hpp"

#include "Assistant/AssistantField.hpp"
#include "Assistant/AssistantTranscript.hpp"
#include "Assistant/PendingCard.hpp"
#include "Assistant/PlainLabel.hpp"
#include "CorvaneClient/Assistant/AssistantController.hpp"
#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace corvane::app {

namespace {

// Ends the held conversation at the daemon and forgets it; nothing without a controller.
Task<> clearing(std::shared_ptr<AssistantController> controller) {
    if (controller) {
        auto cleared = controller->clear();
        co_await cleared;
    }
}

// A plain widget filled through its palette, one pixel high; the layout gives it the panel's full
// width.
QWidget* rule(QWidget* parent) {
    auto* line = new QWidget(parent);
    decorative(line);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, Theme::hairline());
    line->setPalette(p);
    return line;
}

} // namespace

NewConversationButton::NewConversationButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("assistant.new"));
    setAccessibleName(QStringLiteral("New Conversation"));
    setToolTip(QStringLiteral("New Conversation: ends this one and starts empty"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

// Draws the icon from the button's own size, as open strokes without a fill. In a 24 by 24 button
// the inset of 4.5 leaves a square from 4.5 to 19.5.
void NewConversationButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Theme::inkMuted(), 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const QRectF r = QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5);
    // The square, open at its top-right corner where the pencil sits.
    QPainterPath square;
    // The outline starts on the top edge at 55 percent of the width and runs down the left side,
    // along the bottom and up the right side to 45 percent of the height. For that 24 by 24 button
    // it starts at x 12.75 and ends at y 11.25, leaving the corner free.
    square.moveTo(r.left() + r.width() * 0.55, r.top());
    square.lineTo(r.left() + 2, r.top());
    square.quadTo(r.left(), r.top(), r.left(), r.top() + 2);
    square.lineTo(r.left(), r.bottom() - 2);
    square.quadTo(r.left(), r.bottom(), r.left() + 2, r.bottom());
    square.lineTo(r.right() - 2, r.bottom());
    square.quadTo(r.right(), r.bottom(), r.right(), r.bottom() - 2);
    square.lineTo(r.right(), r.top() + r.height() * 0.45);
    p.drawPath(square);
    // The pencil, corner to centre.
    QPainterPath pencil;
    // From just outside the square's right edge to just past its centre: (20.5, 5.5) to (11, 13)
    // in the same button.
    pencil.moveTo(r.right() + 1, r.top() + 1);
    pencil.lineTo(r.center().x() - 1, r.center().y() + 1);
    p.drawPath(pencil);
}

AssistantHeader::AssistantHeader(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session),
      state_(plainLabel(QString(), Theme::Font::valueSmall(), Theme::inkFaint(), this, false)),
      new_(new NewConversationButton(this)) {
    setObjectName(QStringLiteral("assistant.header"));
    setFixedHeight(height);
    state_->setObjectName(QStringLiteral("assistant.state"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(
        plainLabel(QStringLiteral("Assistant"), Theme::Font::menuTitle(), Theme::inkSecondary(), this, false),
        0, Qt::AlignVCenter);
    row->addWidget(state_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(new_, 0, Qt::AlignVCenter);
    QObject::connect(new_, &QAbstractButton::clicked, this,
                     [this] { (void)clearing(session_.fields().assistant); });
    // Starts without a conversation, which hides the state word and the button until the panel
    // passes a view.
    setView(std::nullopt, false);
}

// Without a view there is nothing to name or to end, so both parts hide. A lost conversation reads
// "gone" whatever state its view still reports.
void AssistantHeader::setView(const std::optional<ConversationView>& view, bool lost) {
    state_->setVisible(view.has_value());
    new_->setVisible(view.has_value());
    if (view) {
        const QString word = lost ? QStringLiteral("gone") : qText(view->stateWord());
        if (state_->text() != word) {
            state_->setText(word);
        }
    }
}

QString AssistantHeader::stateWord() const {
    // The label keeps its last text while hidden, so visibility decides. It is asked relative to
    // the header, so the answer holds even when the whole panel is off the screen.
    return state_->isVisibleTo(this) ? state_->text() : QString();
}

void AssistantHeader::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::panelHeader());
}

AssistantEmpty::AssistantEmpty(std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent),
      noModel_(plainLabel(qText(AssistantWords::noModel()), Theme::Font::aside(), Theme::caution(), this)),
      settings_(new QPushButton(QStringLiteral("Open Settings"), this)) {
    setObjectName(QStringLiteral("assistant.empty"));
    settings_->setObjectName(QStringLiteral("assistant.settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    QLabel* what =
        plainLabel(qText(AssistantWords::whatItDoes), Theme::Font::label(), Theme::inkTertiary(), this);
    what->setObjectName(QStringLiteral("assistant.whatItDoes"));
    column->addWidget(what);
    column->addWidget(noModel_);
    column->addWidget(settings_, 0, Qt::AlignLeft);
    column->addStretch(1);
    QObject::connect(settings_, &QAbstractButton::clicked, this, [openSettings = std::move(openSettings)] {
        // Calling an empty std::function throws, so an unset command is skipped.
        if (openSettings) {
            openSettings();
        }
    });
}

// The introduction stays in either case; only the warning and its button depend on the model.
void AssistantEmpty::setHasModel(bool hasModel) {
    noModel_->setVisible(!hasModel);
    settings_->setVisible(!hasModel);
}

// openSettings goes to three children and so is copied to each, while now has a single user and is
// moved.
AssistantPanel::AssistantPanel(AppSession& session, std::function<WaitingRow::Clock::time_point()> now,
                               std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), session_(session), header_(new AssistantHeader(session, this)),
      empty_(new AssistantEmpty(openSettings, this)),
      transcript_(new AssistantTranscript(std::move(now), this)), card_(new PendingCard(session, this)),
      errorLine_(new AssistantNoticeLine(openSettings, this)),
      noticeLine_(new AssistantNoticeLine(openSettings, this)), field_(new AssistantField(session, this)),
      watch_(session, {Field::conversation, Field::assistantNotice, Field::assistantLost, Field::state},
             [this] { follow(); }) {
    identifiedGroup(this, QStringLiteral("assistant.panel"));
    errorLine_->setObjectName(QStringLiteral("assistant.error"));
    noticeLine_->setObjectName(QStringLiteral("assistant.notice"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(header_);
    stack->addWidget(rule(this));
    // The introduction and the transcript share the stretch, and follow() shows exactly one of
    // them, so that one takes the height left over.
    stack->addWidget(empty_, 1);
    stack->addWidget(transcript_, 1);
    stack->addWidget(card_);
    stack->addWidget(errorLine_);
    stack->addWidget(noticeLine_);
    stack->addWidget(rule(this));
    stack->addWidget(field_);
    follow();
}

// A feature entry alone is not enough: one with an empty provider counts as no model chosen.
bool AssistantPanel::hasAssistantModel(const corvane::v1::AIState& ai) {
    for (const corvane::v1::FeatureModel& f : ai.features()) {
        if (f.feature() == "assistant" && !f.provider().empty()) {
            return true;
        }
    }
    return false;
}

void AssistantPanel::follow() {
    const SessionFields& f = session_.fields();
    std::optional<ConversationView> view;
    if (f.conversation) {
        view.emplace(*f.conversation);
    }
    header_->setView(view, f.assistantLost);
    // A conversation that has no turns yet still shows the introduction.
    const bool hasTurns = view && !view->turns.empty();
    empty_->setVisible(!hasTurns);
    empty_->setHasModel(hasAssistantModel(f.state.ai));
    transcript_->setVisible(hasTurns);
    if (hasTurns) {
        transcript_->setView(*view);
    }
    // A pending call of a view tool gets no card, and tell() leaves it out by the same test.
    const bool card = view && view->pending && !view->pending->isViewTool;
    // The focus on an answer stays in the panel: on the next question's first answer, else in the
    // field, never thrown to the window.
    QWidget* focused = QApplication::focusWidget();
    // Asked before the card changes: a new question or hiding the card could move the focus, and
    // it would no longer be known that the person was answering.
    const bool answering = focused != nullptr && card_->isAncestorOf(focused);
    if (card) {
        // Compared before setQuestion replaces the old question. If call A is followed by call B
        // while an answer has the focus, the focus goes to B's first answer; a redraw of A itself
        // leaves it where it is.
        const bool another = !card_->question() || card_->question()->callID != view->pending->callID;
        card_->setQuestion(*view->pending);
        if (answering && another) {
            card_->firstAnswer()->setFocus(Qt::OtherFocusReason);
        }
    } else if (answering) {
        // Moved before the card is hidden below, since Qt picks a new focus widget itself when the
        // focused one is hidden.
        field_->input()->setFocus(Qt::OtherFocusReason);
    }
    card_->setVisible(card);
    errorLine_->setVisible(view && view->errorText);
    if (view && view->errorText) {
        // An error line never offers the settings, while a notice does so when its own flag says
        // it should.
        errorLine_->setNotice(qText(*view->errorText), Theme::recording(), false);
    }
    noticeLine_->setVisible(f.assistantNotice.has_value());
    if (f.assistantNotice) {
        noticeLine_->setNotice(qText(f.assistantNotice->text), Theme::caution(),
                               f.assistantNotice->pointsToSettings);
    }
    tell(view);
    // Comes last because the view is moved away; everything above still reads it.
    field_->setView(std::move(view));
}

// Gathers new replies, a new question with its note, and a changed error or notice, and joins them
// into one announcement. Each kind has its own memory of what was last told, brought up to date
// here whether or not anything is announced.
void AssistantPanel::tell(const std::optional<ConversationView>& view) {
    const SessionFields& f = session_.fields();
    QStringList words = replies_.news(view);
    // Tells a text when it appears or changes. When it goes, the memory empties, so the same words
    // are told again if they come back: a notice shown, cleared and shown once more is told twice.
    const auto once = [&words](std::optional<std::string>& told, const std::optional<std::string>& now) {
        if (now && now != told) {
            words << qText(*now);
        }
        told = now;
    };
    // A question is told once by its call: a second one in the same words is told again.
    std::optional<std::string> call;
    if (view && view->pending && !view->pending->isViewTool) {
        call = view->pending->callID;
        if (call != toldCall_) {
            words << qText(view->pending->question());
            if (!view->pending->note.empty()) {
                words << qText(view->pending->note);
            }
        }
    }
    // With no question waiting this becomes empty.
    toldCall_ = call;
    once(toldError_, view ? view->errorText : std::nullopt);
    once(toldNotice_, f.assistantNotice ? std::optional(f.assistantNotice->text) : std::nullopt);
    // What stood before the panel was first drawn is no news.
    if (!std::exchange(looked_, true) || words.isEmpty()) {
        return;
    }
    // Where the person is: the panel while it shows, else its window.
    announce(isVisible() ? this : window(), QStringLiteral("assistant.told"), words.join(QLatin1Char(' ')));
}

void AssistantPanel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::panel());
}

} // namespace corvane::app

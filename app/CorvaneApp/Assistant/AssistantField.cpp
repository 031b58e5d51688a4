/*
 * Lets the person write to the assistant, send with Return and stop a turn. The text belongs to
 * the session: an edit in the input goes to the session's draft, and follow() writes the draft
 * back only when the two differ. send() takes the draft out, hands it to the controller through
 * the coroutine handOver, and puts it back if it was not taken. submitting_ covers that wait, and
 * canSend() weighs it together with the conversation's state.
 */
#include "Assistant/AssistantField.hpp"

#include "Assistant/PlainLabel.hpp"
#include "CorvaneClient/Assistant/AssistantController.hpp"
#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "Session/AppSession.hpp"
#include "Theme/FieldLine.hpp"
#include "Theme/Theme.hpp"
#include "pkg/bookmarkfile/TagSet.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

constexpr int maxLines = 4;

// Hands the draft to the controller; a draft it did not take goes back in front of anything typed
// since.
Task<> handOver(AppSession* session, std::shared_ptr<AssistantController> controller, std::string draft,
                std::function<void(bool sent)> done) {
    // Stays false without a controller, so the draft returns to the field along with the notice.
    bool sent = false;
    if (controller) {
        auto sending = controller->send(draft);
        sent = co_await sending;
    } else {
        session->setAssistantNotice(
            AssistantNotice{"The daemon is not running, so nothing was written.", false});
    }
    done(sent);
}

// Ends the running turn; without a controller there is nothing to stop, and it does nothing.
Task<> stopping(std::shared_ptr<AssistantController> controller) {
    if (controller) {
        auto stopped = controller->stopTurn();
        co_await stopped;
    }
}

} // namespace

AssistantInput::AssistantInput(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("assistant.input"));
    setAccessibleName(QStringLiteral("Ask the assistant"));
    fieldPlaceholder(this, QStringLiteral("Ask the assistant"), Theme::Font::body());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves on to the next control instead of typing a tab character.
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, Theme::ink());
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    // Two signals ask for a new height: this one when a line break is added or removed, the next
    // when the text's laid-out size changes, as wrapping does.
    QObject::connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGeometry(); });
    QObject::connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                     [this] { updateGeometry(); });
}

// Counts lines as wrapped on screen, not line breaks. A block without a layout yet, or with no
// lines in it, counts as one. Blocks of 2, 0 and 3 lines give 2 + 1 + 3 = 6, which is held to 4.
int AssistantInput::linesShown() const {
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    }
    return std::clamp(lines, 1, maxLines);
}

// With a line spacing of 17 and three lines this is 17 * 3 + 2 = 53 high. minimumSizeHint returns
// the same, so a layout does not squeeze the input below it.
QSize AssistantInput::sizeHint() const {
    const int line = fontMetrics().lineSpacing();
    return {120, line * linesShown() + 2};
}

void AssistantInput::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return and the keypad's Enter both submit unless Shift is held; other modifiers make no
    // difference. The key is consumed even with no callback set, so it does not break the line.
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        if (submitted) {
            submitted();
        }
        event->accept();
        return;
    }
    if (enter) {
        // Inserts a true new block; Qt's own handling of Shift+Return would put in a line
        // separator within the same block.
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void AssistantInput::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    if (focusChanged) {
        focusChanged(true);
    }
}

void AssistantInput::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (focusChanged) {
        focusChanged(false);
    }
}

// box_ comes before input_ and stop_ among the members because both take it as their parent.
AssistantField::AssistantField(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session),
      usage_(plainLabel(QString(), Theme::Font::valueSmall(), Theme::inkFaint(), this, false)),
      box_(new QWidget(this)), input_(new AssistantInput(box_)),
      stop_(new QPushButton(QStringLiteral("Stop"), box_)),
      hint_(plainLabel(QString(), Theme::Font::valueSmall(), Theme::inkFaint(), this)),
      watch_(session,
             {Field::assistantDraft, Field::assistantSending, Field::assistantLost, Field::conversation,
              Field::state},
             [this] { follow(); }) {
    setObjectName(QStringLiteral("assistant.field"));
    usage_->setObjectName(QStringLiteral("assistant.usage"));
    hint_->setObjectName(QStringLiteral("assistant.hint"));
    stop_->setObjectName(QStringLiteral("assistant.stop"));
    stop_->setToolTip(QStringLiteral("Ends this turn; the conversation goes on"));
    stop_->setFont(Theme::Font::aside());
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    row->addWidget(input_, 1, Qt::AlignVCenter);
    row->addWidget(stop_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    column->addWidget(usage_);
    column->addWidget(box_);
    column->addWidget(hint_);
    input_->submitted = [this] { send(); };
    // The border is painted by this widget, not by the input, so the focus is kept here and a
    // repaint asked for.
    input_->focusChanged = [this](bool focused) {
        focused_ = focused;
        update();
    };
    // The draft is the session's: each edit writes it whole.
    QObject::connect(input_, &QPlainTextEdit::textChanged, this,
                     [this] { session_.setAssistantDraft(input_->toPlainText().toStdString()); });
    // The controller is read at the click, so a turn is stopped on the one the session holds then.
    QObject::connect(stop_, &QPushButton::clicked, this,
                     [this] { (void)stopping(session_.fields().assistant); });
    follow();
}

void AssistantField::setView(std::optional<ConversationView> view) {
    view_ = std::move(view);
    follow();
}

// One message at a time: no while a hand-over is out or the session is sending. With no
// conversation, or a lost one, a message may go. Otherwise the conversation must be idle, ended or
// failed; in any other state Return waits.
bool AssistantField::canSend() const {
    const SessionFields& f = session_.fields();
    if (submitting_ || f.assistantSending) {
        return false;
    }
    if (!f.conversation || f.assistantLost) {
        return true;
    }
    const int state = f.conversation->state();
    return state == v1::CONVERSATION_IDLE || state == v1::CONVERSATION_ENDED ||
           state == v1::CONVERSATION_FAILED;
}

void AssistantField::send() {
    // A copy, not a reference: the session's draft is emptied below while this text is still to be
    // sent.
    const std::string draft = session_.fields().assistantDraft;
    if (!canSend() || tools::bookmarks::trimWhiteSpace(draft).empty()) {
        // A refused Return changes nothing but the display, and the draft stays in the field.
        follow();
        return;
    }
    session_.setAssistantDraft(std::string());
    // Set before the hand-over, whose callback clears it. Without a controller nothing is awaited,
    // so that callback may run before handOver returns, and a flag set afterwards would never be
    // cleared.
    submitting_ = true;
    follow();
    QPointer<AssistantField> self(this);
    (void)handOver(&session_, session_.fields().assistant, draft, [self, draft](bool sent) {
        // The field may be destroyed while the message is on its way; the draft is then not put
        // back.
        if (!self) {
            return;
        }
        if (!sent) {
            self->restore(draft);
        }
        self->submitting_ = false;
        self->follow();
    });
}

// The unsent message goes back in front of what was typed meanwhile; nothing typed is lost.
void AssistantField::restore(const std::string& draft) {
    const std::string typed = session_.fields().assistantDraft;
    // If "Tag these" was not taken and "and sort" was typed meanwhile, the draft becomes those two
    // lines in that order.
    session_.setAssistantDraft(typed.empty() ? draft : draft + "\n" + typed);
}

void AssistantField::follow() {
    const SessionFields& f = session_.fields();
    const QString draft = QString::fromStdString(f.assistantDraft);
    // Only a change from elsewhere is written back, so the caret stays where it is while typing.
    if (input_->toPlainText() != draft) {
        // Keeps textChanged from sending the same text back to the session as if it had been
        // typed.
        QSignalBlocker quiet(input_);
        input_->setPlainText(draft);
        // setPlainText leaves the caret at the start.
        input_->moveCursor(QTextCursor::End);
    }
    const std::string id = f.conversation ? f.conversation->conversation_id() : std::string();
    const auto words = UsageSoFar(f.state.usage, id).words();
    usage_->setText(words ? QString::fromStdString(*words) : QString());
    usage_->setVisible(words.has_value());
    stop_->setVisible(view_ && view_->canStop());
    // The hint shows only when there is text that Return would not send; an empty field gives no
    // reason to explain the wait.
    const bool waits = !canSend() && !tools::bookmarks::trimWhiteSpace(f.assistantDraft).empty();
    hint_->setText(QString::fromStdString(AssistantWords::returnWaits(view_ ? &*view_ : nullptr)));
    hint_->setVisible(waits);
    // The blocker above also mutes blockCountChanged, so the new height is asked for here.
    input_->updateGeometry();
}

void AssistantField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the one-pixel border falls on whole pixels: a box 288 wide
    // is drawn as 287 between the centres of its edge lines. The children have no background of
    // their own here and lie over this drawing.
    const QRectF box = QRectF(box_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(focused_ ? Theme::borderFocus() : Theme::border(), 1));
    p.setBrush(Theme::raised());
    p.drawRoundedRect(box, 6, 6);
}

} // namespace corvane::app

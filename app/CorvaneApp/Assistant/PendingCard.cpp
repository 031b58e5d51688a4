/*
 * Shows a pending question as a card with its answer buttons, and a separate notice line.
 * setQuestion fills the card; a click goes through answer, which notes the call id, holds the
 * buttons and starts resolving. Once the controller is done, the note is cleared and the buttons
 * are released. The call id ties these steps together, so a late finish for an earlier question
 * leaves a newer answer alone. CardButtonsLayout sets the buttons in one row or two, depending on
 * the width.
 */
#include "Assistant/PendingCard.hpp"

#include "Assistant/PlainLabel.hpp"
#include "CorvaneClient/Assistant/AssistantController.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

// The first is the space between buttons side by side, the second the space between the two rows
// of the narrow form.
constexpr int buttonGap = 12;
constexpr int rowGap = 6;

// Clears the card's answer in flight once the controller is done, unless another took its place.
Task<> resolving(std::shared_ptr<AssistantController> controller, QPointer<PendingCard> card,
                 std::string callID, bool approve, v1::ApprovalScope scope,
                 std::function<void(const std::string&)> done) {
    // Without a controller nothing is sent, but done still runs, so the card does not stay held.
    if (controller) {
        auto resolved = controller->resolve(callID, approve, scope);
        co_await resolved;
    }
    // The card may have been destroyed during the wait.
    if (card) {
        done(callID);
    }
}

} // namespace

AssistantButton::AssistantButton(const QString& text, bool filled, QWidget* parent)
    : QAbstractButton(parent), filled_(filled) {
    setText(text);
    setFont(Theme::Font::label());
    setCursor(Qt::PointingHandCursor);
    // isEnabled() stays true while the button is held, so the held state has to be given
    // separately.
    accessibleEnabled(this, [this] { return !held_; });
    tellChanges(this);
}

void AssistantButton::setHeld(bool held) {
    if (held == held_) {
        return;
    }
    held_ = held;
    update();
    tellChanges(this);
}

// Only the filled button gets room at the sides, 10 on each. A text 40 wide and 16 high gives 60
// by 22 when filled and 40 by 22 when plain.
QSize AssistantButton::sizeHint() const {
    const QFontMetrics m(font());
    return {m.horizontalAdvance(text()) + (filled_ ? 20 : 0), m.height() + 6};
}

void AssistantButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A held button looks disabled but still takes clicks; PendingCard::answer is what turns those
    // away.
    const bool enabled = isEnabled() && !held_;
    const bool pressed = isDown() && enabled;
    QColor ink = !enabled ? Theme::inkDisabled() : pressed ? Theme::inkSecondary() : Theme::inkTertiary();
    if (filled_) {
        const QColor fill = !enabled  ? Theme::border()
                            : pressed ? Theme::inkTertiary()
                                      : Theme::inkSecondary();
        ink = enabled ? Theme::panel() : Theme::inkDisabled();
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    p.setFont(font());
    p.setPen(ink);
    p.drawText(rect(), Qt::AlignCenter, text());
}

CardButtonsLayout::CardButtonsLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves the items to its subclass, so they are deleted here. The widgets belong to their
// parent widget and are not touched.
CardButtonsLayout::~CardButtonsLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

// The buttons are kept twice: as items, through addWidget and addItem, for Qt's own walk over the
// layout, and by role, because place treats each one differently.
void CardButtonsLayout::setButtons(QWidget* decline, QWidget* conversation, QWidget* allow) {
    decline_ = decline;
    conversation_ = conversation;
    allow_ = allow;
    addWidget(decline);
    addWidget(conversation);
    addWidget(allow);
}

void CardButtonsLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

// Null for an index out of range is how Qt's loops over a layout find the end.
QLayoutItem* CardButtonsLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* CardButtonsLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int CardButtonsLayout::count() const {
    return static_cast<int>(items_.size());
}

// Needs setButtons to have run. With widths of 50 for decline, 120 for conversation and 60 for
// allow, the row takes 50 + 12 + 60 = 122, or 254 with the middle one, so a width of 200 fits only
// the shorter row.
bool CardButtonsLayout::isRow(int width) const {
    int row = decline_->sizeHint().width() + buttonGap + allow_->sizeHint().width();
    // isHidden tells only whether the button itself was hidden. isVisible would also be false
    // while the card is not yet on screen, and the measure would come out wrong.
    if (!conversation_->isHidden()) {
        row += buttonGap + conversation_->sizeHint().width();
    }
    return row <= width;
}

// Lays the buttons out in the rect (when apply) and gives the height they take.
int CardButtonsLayout::place(const QRect& rect, bool apply) const {
    if (!decline_) {
        return 0;
    }
    const int h = std::max(decline_->sizeHint().height(), allow_->sizeHint().height());
    // Sets a button with its right edge at the given place, centred in the height h, and returns
    // the right edge for the next one to its left. From 200 a button 60 wide starts at 140, and
    // the next one ends at 128.
    const auto at = [&](QWidget* w, int right, int top) {
        const QSize s = w->sizeHint();
        if (apply) {
            w->setGeometry(QRect(right - s.width(), top + (h - s.height()) / 2, s.width(), s.height()));
        }
        return right - s.width() - buttonGap;
    };
    const bool offered = !conversation_->isHidden();
    if (isRow(rect.width())) {
        // QRect::right() is one less than left plus width, so adding 1 gives the edge that the
        // helper counts from.
        int right = at(allow_, rect.right() + 1, rect.top());
        if (offered) {
            right = at(conversation_, right, rect.top());
        }
        at(decline_, right, rect.top());
        return h;
    }
    // In the narrow form the conversation button takes a row of its own above the other two. With
    // h at 22 the height is 22 + 6 + 22 = 50; when it is not offered, a single row of 22 remains.
    int top = rect.top();
    if (offered) {
        at(conversation_, rect.right() + 1, top);
        top += h + rowGap;
    }
    at(decline_, at(allow_, rect.right() + 1, top), top);
    return top - rect.top() + h;
}

QSize CardButtonsLayout::sizeHint() const {
    // The width asks only for decline and allow, so an offered conversation button does not make
    // the card wider; the height then allows for its extra row.
    const int w = decline_ ? decline_->sizeHint().width() + buttonGap + allow_->sizeHint().width() : 0;
    return {w, heightForWidth(w)};
}

QSize CardButtonsLayout::minimumSize() const {
    return sizeHint();
}

int CardButtonsLayout::heightForWidth(int width) const {
    // Measuring runs the same code as placing, with apply off, so the height and the real layout
    // cannot drift apart.
    return place(QRect(0, 0, width, 0), false);
}

void CardButtonsLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

PendingCard::PendingCard(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session),
      question_label_(plainLabel(QString(), Theme::Font::label(), Theme::ink(), this)),
      note_(plainLabel(QString(), Theme::Font::aside(), Theme::inkSecondary(), this)),
      buttons_(new QWidget(this)), decline_(new AssistantButton(QStringLiteral("Decline"), false, buttons_)),
      conversation_(new AssistantButton(QStringLiteral("Allow in this chat"), false, buttons_)),
      allow_(new AssistantButton(QStringLiteral("Allow"), true, buttons_)) {
    setObjectName(QStringLiteral("assistant.card"));
    question_label_->setObjectName(QStringLiteral("assistant.card.question"));
    note_->setObjectName(QStringLiteral("assistant.card.note"));
    decline_->setObjectName(QStringLiteral("assistant.decline"));
    conversation_->setObjectName(QStringLiteral("assistant.allow.conversation"));
    allow_->setObjectName(QStringLiteral("assistant.allow"));
    auto* group = new CardButtonsLayout(buttons_);
    group->setButtons(decline_, conversation_, allow_);
    auto* column = new QVBoxLayout(this);
    // The card's own padding inside its 16-point margins at the sides and 14 below.
    column->setContentsMargins(16 + 12, 12, 16 + 12, 14 + 12);
    column->setSpacing(8);
    column->addWidget(question_label_);
    column->addWidget(note_);
    column->addWidget(buttons_);
    // Each button stands for one pair of approval and scope. A refusal has no scope to give, so it
    // passes the unspecified one.
    QObject::connect(decline_, &QAbstractButton::clicked, this,
                     [this] { answer(false, v1::APPROVAL_SCOPE_UNSPECIFIED); });
    QObject::connect(conversation_, &QAbstractButton::clicked, this,
                     [this] { answer(true, v1::APPROVAL_SCOPE_CONVERSATION); });
    QObject::connect(allow_, &QAbstractButton::clicked, this,
                     [this] { answer(true, v1::APPROVAL_SCOPE_ONCE); });
}

void PendingCard::setQuestion(const PendingQuestion& question) {
    if (question_ == question) {
        return;
    }
    question_ = question;
    // Each answer says what it answers: Orca reads it after the button's words.
    const QString action = QString::fromStdString(question.action);
    keepAccessibleDescription(decline_, QStringLiteral("Decline: ") + action);
    keepAccessibleDescription(conversation_, QStringLiteral("Allow in this chat: ") + action);
    keepAccessibleDescription(allow_, QStringLiteral("Allow: ") + action);
    question_label_->setText(QString::fromStdString(question.question()));
    note_->setText(QString::fromStdString(question.note));
    note_->setVisible(!question.note.empty());
    conversation_->setVisible(question.offersConversation());
    // Showing or hiding the conversation button can change the number of rows, so the outer layout
    // is told to measure again.
    buttons_->updateGeometry();
    // A question with another call id frees the buttons here, even while the answer to the one
    // before is still out.
    follow();
}

// A second click while the first answer is out sends nothing.
void PendingCard::answer(bool approve, v1::ApprovalScope scope) {
    if (!question_ || answering_ == question_->callID) {
        return;
    }
    // Noted before resolving starts, because done may run before that call returns and must find
    // the id to clear.
    answering_ = question_->callID;
    follow();
    QPointer<PendingCard> self(this);
    (void)resolving(session_.fields().assistant, self, question_->callID, approve, scope,
                    [self](const std::string& callID) {
                        // If question a was answered and then b, the finish of a finds the id of b
                        // here and leaves its buttons held.
                        if (self && self->answering_ == callID) {
                            self->answering_.reset();
                            self->follow();
                        }
                    });
}

// Held rather than disabled: a disabled button would throw the focus out of the card.
void PendingCard::follow() {
    const bool held = question_ && answering_ == question_->callID;
    for (AssistantButton* b : {decline_, conversation_, allow_}) {
        b->setHeld(held);
    }
}

QWidget* PendingCard::firstAnswer() const {
    return allow_;
}

void PendingCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insets the box by the outer margins, 16 at the sides and 14 below. The extra half pixel
    // centres the 1-wide border on whole pixels, so it is drawn sharp.
    const QRectF box = QRectF(rect()).adjusted(16.5, 0.5, -16.5, -14.5);
    p.setPen(QPen(Theme::borderStrong(), 1));
    p.setBrush(Theme::raised());
    p.drawRoundedRect(box, 6, 6);
}

AssistantNoticeLine::AssistantNoticeLine(std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), text_(plainLabel(QString(), Theme::Font::aside(), Theme::caution(), this)),
      settings_(new QPushButton(QStringLiteral("Open Settings"), this)) {
    settings_->setObjectName(QStringLiteral("assistant.settings"));
    settings_->setFont(Theme::Font::aside());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(6);
    column->addWidget(text_);
    column->addWidget(settings_, 0, Qt::AlignLeft);
    QObject::connect(settings_, &QAbstractButton::clicked, this, [openSettings] {
        // An empty function would throw when called, so without one the button does nothing.
        if (openSettings) {
            openSettings();
        }
    });
}

void AssistantNoticeLine::setNotice(const QString& text, const QColor& colour, bool settings) {
    text_->setText(text);
    setColour(text_, colour);
    settings_->setVisible(settings);
}

QString AssistantNoticeLine::text() const {
    return text_->text();
}

} // namespace corvane::app

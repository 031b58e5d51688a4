#include "Radio/Transport/FrequencyField.hpp"

#include "Radio/Transport/StepArrows.hpp"
#include "Radio/Transport/ViewLog.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/FieldAccessible.hpp"
#include "Theme/Theme.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

namespace corvane::app {

namespace {

constexpr double padLeading = 10;
constexpr double padTrailing = 32;
constexpr double padVertical = 5;
constexpr double fieldMinimumWidth = 232;
constexpr double barGap = 4;
constexpr double barWidth = 1.5;
constexpr double barHeight = 26;

QFont digitFont() {
    QFont f = Theme::Font::frequency();
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.58);
    return f;
}

bool editingKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

// A key that moves or erases in a text: on the field focused by Tab it begins the edit and acts
// there, as in any text field, instead of tuning the radio.
bool movesInText(const QKeyEvent* key) {
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

// The digit row: read as one editable text, the frequency in words as its Name, with a caret while
// the field edits, and a press that begins the edit as a click does. Typing on it begins the edit.
// It holds the field's focus (the field's proxy), so the focus is heard under the frequency's words
// and not as a nameless group; the field sees its focus changes and keys as its own.
class DigitRow : public QWidget {
public:
    explicit DigitRow(FrequencyField* field);
    FrequencyField* field;

protected:
    bool event(QEvent* e) override {
        const bool handled = QWidget::event(e);
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            QCoreApplication::sendEvent(field, e);
        }
        return handled;
    }
};

class DigitRowAccessible : public QAccessibleWidget, public ReadOnlyText {
public:
    explicit DigitRowAccessible(DigitRow* row)
        : QAccessibleWidget(row, QAccessible::EditableText), row_(row) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // A screen reader speaks typed characters only into editable text, and meets no role change.
        s.editable = true;
        s.focusable = row_->field->focusPolicy() != Qt::NoFocus;
        s.focused = row_->field->hasFocus();
        if (hiddenFromAccessibility(row_->field)) {
            s.invisible = true;
        }
        return s;
    }
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: {
            const QString said = row_->field->words();
            return said.isEmpty() ? QStringLiteral("Frequency") : said;
        }
        case QAccessible::Value:
            return row_->field->text();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QStringList actionNames() const override { return acts() ? QStringList{pressAction()} : QStringList{}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && acts()) {
            row_->field->begin();
        }
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The text interface: the digits as typed and, while editing, the caret among them.
    using ReadOnlyText::text;
    QString words() const override { return row_->field->text(); }
    int cursorPosition() const override { return row_->field->editing() ? row_->field->caretOffset() : 0; }

private:
    bool acts() const {
        const FrequencyField* f = row_->field;
        // Focused by the window coming forward, Space and Return stay the window's.
        return f->isEnabled() && f->isVisible() && !f->editing() && !hiddenFromAccessibility(f) &&
               (!f->hasFocus() || f->keyFocused());
    }
    DigitRow* row_;
};

QAccessibleInterface* digitRowFactory(const QString&, QObject* object) {
    if (auto* row = dynamic_cast<DigitRow*>(object)) {
        return new DigitRowAccessible(row);
    }
    return nullptr;
}

DigitRow::DigitRow(FrequencyField* field) : QWidget(field), field(field) {
    static const bool installed = [] {
        installAccessibility();
        QAccessible::installFactory(digitRowFactory);
        return true;
    }();
    (void)installed;
}

// Space or Return on the field focused by Tab, as a click.
bool startsEditing(const QKeyEvent* key) {
    const int k = key->key();
    return (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
           (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter);
}

// A digit or a point typed on the field focused by Tab: the edit begins and takes it.
bool typesIntoField(const QKeyEvent* key) {
    const QString text = key->text();
    if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) || text.size() != 1) {
        return false;
    }
    const QChar c = text.front();
    return c.isNumber() || c == QLatin1Char('.') || c == QLatin1Char(',');
}

} // namespace

FrequencyField::FrequencyField(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), text_(new DigitRow(this)), arrows_(new StepArrows(session, this)),
      displayWatch_(session,
                    {Field::requestedHz, Field::heldChannel, Field::heldCapture, Field::state, Field::sweep},
                    [this] { followDisplay(); }),
      entryWatch_(session, {Field::frequencyEntryShown}, [this] { followEntryShown(); }) {
    identifiedGroup(this, QStringLiteral("tuning.field"));
    // Tab reaches the field; Space or Return on it begins the edit as a click does.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    text_->setObjectName(QStringLiteral("tuning.text"));
    text_->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(text_);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    digits_.load(session_.displayHz());
    followDisplay();
}

FrequencyField::~FrequencyField() {
    if (watching_) {
        qApp->removeEventFilter(this);
    }
}

QString FrequencyField::text() const {
    return QString::fromStdString(digits_.typed());
}

QString FrequencyField::words() const {
    const auto hz = session_.displayHz();
    return hz ? QString::fromStdString(FrequencyEntry::exactWords(*hz)) : QString();
}

int FrequencyField::caretOffset() const {
    return static_cast<int>(digits_.inKhz ? digits_.mhz.size() + 1 + digits_.caret : digits_.caret);
}

double FrequencyField::digitAdvance() const {
    return QFontMetricsF(digitFont()).horizontalAdvance(QLatin1Char('0'));
}

double FrequencyField::contentWidth() const {
    const double digits = (digits_.mhz.size() + digits_.khz.size()) * digitAdvance();
    const double dot = QFontMetricsF(digitFont()).horizontalAdvance(QLatin1Char('.'));
    const double unit = QFontMetricsF(Theme::Font::value()).horizontalAdvance(QStringLiteral("MHz"));
    // Room for the insertion bar after the last digit.
    return digits + dot + 2 + barGap + barWidth + barGap + unit;
}

QSize FrequencyField::sizeHint() const {
    const double height = QFontMetricsF(digitFont()).height() + 2 * padVertical;
    const double width = std::max(fieldMinimumWidth, padLeading + contentWidth() + padTrailing);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void FrequencyField::resizeEvent(QResizeEvent*) {
    const QSize a = arrows_->sizeHint();
    arrows_->setGeometry(width() - 9 - a.width(), (height() - a.height()) / 2, a.width(), a.height());
}

void FrequencyField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    p.fillPath(shape, Theme::ground());
    p.setPen(QPen(editing_ ? Theme::accent() : Theme::borderFocus(), 1));
    p.drawPath(shape);

    const QFont font = digitFont();
    const QFontMetricsF fm(font);
    const double advance = digitAdvance();
    const double baseline = padVertical + fm.ascent();
    const bool dim = !session_.displayHz() && !editing_;
    const QColor& ink = dim ? Theme::inkDisabled() : Theme::ink();
    const QFont unitFont = Theme::Font::value();
    const double unit = QFontMetricsF(unitFont).horizontalAdvance(QStringLiteral("MHz"));
    // Aligned to the trailing edge, left of the arrows' room.
    const double right = width() - padTrailing;
    const double unitX = right - unit;
    const double barX = unitX - barGap - barWidth;
    const double digitsEnd = barX - barGap;
    const double dotWidth = fm.horizontalAdvance(QLatin1Char('.'));
    const double khzWidth = digits_.khz.size() * advance;
    const double mhzWidth = digits_.mhz.size() * advance;
    double x = digitsEnd - 2 - khzWidth - dotWidth - mhzWidth;

    auto group = [&](const std::u32string& chars, bool active) {
        for (size_t i = 0; i < chars.size(); ++i) {
            const QRectF cell(x, padVertical, advance, fm.height());
            if (active && i == digits_.caret) {
                QColor hi = Theme::accent();
                hi.setAlphaF(0.3);
                p.fillRect(cell, hi);
            }
            p.setFont(font);
            p.setPen(ink);
            p.drawText(QPointF(x, baseline), QString::fromUcs4(&chars[i], 1));
            x += advance;
        }
        if (active && digits_.caret >= chars.size()) {
            p.fillRect(QRectF(x, padVertical + (fm.height() - 28) / 2 + 4, 2, 28), Theme::accent());
        }
    };
    group(digits_.mhz, editing_ && !digits_.inKhz);
    p.setFont(font);
    p.setPen(dim ? Theme::inkDisabled() : Theme::ink());
    p.drawText(QPointF(x, baseline), QStringLiteral("."));
    x += dotWidth;
    group(digits_.khz, editing_ && digits_.inKhz);

    p.fillRect(QRectF(barX, baseline - barHeight + fm.descent(), barWidth, barHeight), Theme::accent());
    p.setFont(unitFont);
    p.setPen(Theme::inkMuted());
    p.drawText(QPointF(unitX, baseline), QStringLiteral("MHz"));
}

bool FrequencyField::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (editing_ ? editingKey(key->key()) : keyFocus_ && (startsEditing(key) || movesInText(key))) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void FrequencyField::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        begin();
    }
    e->accept();
}

void FrequencyField::keyPressEvent(QKeyEvent* e) {
    if (!editing_) {
        if (keyFocus_ && startsEditing(e) && !e->isAutoRepeat()) {
            begin();
            return;
        }
        if (!keyFocus_ || !(typesIntoField(e) || movesInText(e))) {
            QWidget::keyPressEvent(e);
            return;
        }
        begin();
        if (e->key() == Qt::Key_Backspace) {
            // Erases what stands before the caret, at the end of the text as a field reached by Tab has it.
            digits_.inKhz = true;
            digits_.caret = digits_.khz.size();
        }
    }
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commit();
        return;
    case Qt::Key_Escape:
        viewLog(session_, "field", "escape restores");
        stopEditing(true);
        tell(words());
        return;
    case Qt::Key_Space:
        return;
    case Qt::Key_Backspace:
        digits_.press(FrequencyDigits::Key::backspace);
        changedDigits();
        return;
    case Qt::Key_Delete:
        digits_.forwardDelete();
        changedDigits();
        return;
    case Qt::Key_Left:
        digits_.press(FrequencyDigits::Key::left);
        changedDigits();
        return;
    case Qt::Key_Right:
        digits_.press(FrequencyDigits::Key::right);
        changedDigits();
        return;
    case Qt::Key_Home:
        digits_.inKhz = false;
        digits_.caret = 0;
        changedDigits();
        return;
    case Qt::Key_End:
        digits_.inKhz = true;
        digits_.caret = digits_.khz.size();
        changedDigits();
        return;
    default:
        break;
    }
    const int caretWas = caretOffset();
    if (digits_.type(e->text().toStdString())) {
        // What the key put in stands just before the caret, told even where it overwrote its like.
        const int caret = caretOffset();
        changedDigits(caret != caretWas ? caret - 1 : -1);
        return;
    }
    QWidget::keyPressEvent(e);
}

bool FrequencyField::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::MouseButtonPress || !editing_ || e == lastPress_) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(e);
    if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) {
        return false;
    }
    // The window sees the press before the focus moves to what was clicked; a press sent to a
    // widget directly arrives only there.
    const bool ours = watched->isWidgetType() ? static_cast<QWidget*>(watched)->window() == window()
                                              : watched == static_cast<QObject*>(window()->windowHandle());
    if (!ours) {
        return false;
    }
    lastPress_ = e;
    viewLog(session_, "field", "click ends the edit");
    stopEditing(false);
    return false;
}

void FrequencyField::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // A window coming forward hands the focus to its first control, or back to the one it had:
    // only Tab (or an assistive tool) lets Space and Return begin an edit, so Space still mutes.
    const Qt::FocusReason r = e->reason();
    if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason) {
        keyFocus_ = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::OtherFocusReason;
    }
}

void FrequencyField::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    // The window going to the back or a menu opening is no change of focus: the edit stays.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) {
        return;
    }
    keyFocus_ = false;
    if (editing_) {
        // A press that moved the focus before the click filter saw it.
        if (e->reason() == Qt::MouseFocusReason) {
            viewLog(session_, "field", "click ends the edit");
        }
        finish();
    }
}

void FrequencyField::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Minimising hides the window's widgets spontaneously: no disappearing, the edit stays.
    if (e->spontaneous()) {
        return;
    }
    if (editing_) {
        finish();
    } else if (session_.fields().frequencyEntryShown) {
        setEntryShown(false);
    }
}

void FrequencyField::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Coming back from a minimised window, an edit keeps what was typed.
    if (!editing_) {
        digits_.load(session_.displayHz());
        changedDigits();
    }
    followEntryShown();
}

void FrequencyField::begin() {
    digits_.load(session_.displayHz());
    digits_.caret = 0;
    digits_.inKhz = false;
    setFocus(Qt::MouseFocusReason);
    lastPress_ = nullptr;
    if (!editing_) {
        editing_ = true;
        watchClicks();
    }
    setEntryShown(true);
    changedDigits();
}

void FrequencyField::commit() {
    const auto out = digits_.commit();
    viewLog(session_, out.category, out.line);
    switch (out.verdict.kind) {
    case FrequencyEntry::Commit::Kind::refused:
        tell(text() + QStringLiteral(" MHz can't be tuned"));
        return;
    case FrequencyEntry::Commit::Kind::tune:
        session_.tune(out.verdict.hz, false);
        stopEditing(true);
        tell(QString::fromStdString(FrequencyEntry::exactWords(out.verdict.hz)));
        return;
    case FrequencyEntry::Commit::Kind::keep:
        stopEditing(true);
        tell(words());
        return;
    }
}

void FrequencyField::tell(const QString& words) {
    // The focus stays here and its Name change is not spoken: the outcome is told in words.
    if (!words.isEmpty()) {
        announce(this, QStringLiteral("tuning.told"), words);
    }
}

void FrequencyField::stopEditing(bool keepFocus) {
    // A commit or Escape leaves the focus here, where the next Tab goes on from; a click elsewhere
    // takes it where it went.
    if (!keepFocus && hasFocus()) {
        clearFocus();
    }
    // Without the window active the focus never came: the edit ends all the same.
    if (editing_) {
        finish();
    }
}

void FrequencyField::finish() {
    editing_ = false;
    end();
    setEntryShown(false);
}

void FrequencyField::watchClicks() {
    if (watching_) {
        return;
    }
    watching_ = true;
    viewLog(session_, "field", "editing");
    qApp->installEventFilter(this);
}

void FrequencyField::end() {
    if (watching_) {
        qApp->removeEventFilter(this);
        watching_ = false;
    }
    digits_.inKhz = false;
    digits_.caret = 0;
    digits_.load(session_.displayHz());
    changedDigits();
}

void FrequencyField::followDisplay() {
    // Typing is never overwritten by a frequency the daemon sends.
    if (!editing_) {
        digits_.load(session_.displayHz());
        changedDigits();
    }
    setToolTip(words());
    arrows_->setEnabled(session_.channel().has_value());
}

void FrequencyField::followEntryShown() {
    if (!session_.fields().frequencyEntryShown || editing_) {
        return;
    }
    // On the next turn, once the place that holds the field has come forward.
    QTimer::singleShot(0, this, [this] {
        if (!session_.fields().frequencyEntryShown || editing_) {
            return;
        }
        if (!isVisible() || !isEnabled()) {
            setEntryShown(false);
            return;
        }
        begin();
    });
}

void FrequencyField::setEntryShown(bool shown) {
    if (session_.fields().frequencyEntryShown != shown) {
        session_.setFrequencyEntryShown(shown);
    }
}

void FrequencyField::changedDigits(int typedAt) {
    const QString now = text();
    keepAccessibleName(text_, now);
    if (editing_ && (now != heardText_ || typedAt >= 0)) {
        // What changed is told as typed text, so each digit is heard as it goes in; the character at
        // typedAt is told as put in even where it replaced the same one.
        const QString& was = heardText_;
        qsizetype head = 0;
        while (head < was.size() && head < now.size() && was[head] == now[head]) {
            ++head;
        }
        if (typedAt >= 0) {
            head = std::min<qsizetype>(head, typedAt);
        }
        qsizetype tail = 0;
        while (tail < was.size() - head && tail < now.size() - head &&
               was[was.size() - 1 - tail] == now[now.size() - 1 - tail]) {
            ++tail;
        }
        if (typedAt >= 0) {
            tail = std::min<qsizetype>(tail, now.size() - typedAt - 1);
        }
        const QString removed = was.mid(head, was.size() - head - tail);
        const QString inserted = now.mid(head, now.size() - head - tail);
        const int at = static_cast<int>(head);
        // A removal and an insertion, the two the bus has: some Qt versions send nothing for an update.
        if (!removed.isEmpty()) {
            QAccessibleTextRemoveEvent gone(text_, at, removed);
            QAccessible::updateAccessibility(&gone);
        }
        if (!inserted.isEmpty()) {
            QAccessibleTextInsertEvent typed(text_, at, inserted);
            QAccessible::updateAccessibility(&typed);
        }
    }
    heardText_ = now;
    if (editing_ && QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(text_, caretOffset());
        QAccessible::updateAccessibility(&moved);
    }
    const double advance = digitAdvance();
    const QFontMetricsF fm(digitFont());
    const double w =
        (digits_.mhz.size() + digits_.khz.size()) * advance + fm.horizontalAdvance(QLatin1Char('.'));
    text_->setGeometry(static_cast<int>(width() - padTrailing - contentWidth()),
                       static_cast<int>(padVertical), static_cast<int>(std::ceil(w)),
                       static_cast<int>(fm.height()));
    updateGeometry();
    update();
}

} // namespace corvane::app

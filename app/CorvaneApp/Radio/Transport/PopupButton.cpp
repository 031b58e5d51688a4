/*
 * Draws a button that shows one value as text and opens a menu of choices below itself. The owner
 * supplies choices, current value and channel through present(); a menu action runs pick(), which
 * records the value as pending, starts the timer and then calls the owner's callback. Both paths,
 * and the timer running out, end in shown(), which brings description, size and painting in line
 * with shownText().
 */
#include "Radio/Transport/PopupButton.hpp"

#include "Theme/AccessibilityTree.hpp"
#include "Theme/Glyphs.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace corvane::app {

namespace {

constexpr int popupPadX = 12;
constexpr int popupPadY = 8;
constexpr int popupSpacing = 8;
constexpr int popupMinimumWidth = 106;
constexpr int popupChevron = 8;

PendingPick<int64_t>::Clock::time_point now() {
    return PendingPick<int64_t>::Clock::now();
}

} // namespace

PopupButton::PopupButton(const QString& name, Label label, Choose choose, QWidget* parent)
    : QAbstractButton(parent), label_(std::move(label)), choose_(std::move(choose)), menu_(new QMenu(this)) {
    // A click leaves the focus where it is; Tab reaches the button.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(name);
    menu_->setObjectName(QStringLiteral("PopupButton.menu"));
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, [this] { shown(); });
    connect(this, &QAbstractButton::clicked, this, [this] { open(); });
    // Press and ShowMenu both open the menu, as the click does.
    accessibleMenu(this, [this] { click(); });
}

void PopupButton::present(std::vector<Value> choices, Value current, const std::string& channelID) {
    pending_.observe(current, channelID);
    current_ = current;
    // The menu is rebuilt only when the list differs, since clear() deletes the actions it owns
    // and a repeated reading would otherwise empty a menu the user has open.
    if (choices != choices_) {
        choices_ = std::move(choices);
        menu_->clear();
        for (const Value v : choices_) {
            // A label is plain text: "&" would mark a mnemonic.
            QAction* a = menu_->addAction(label_(v).replace(QLatin1Char('&'), QStringLiteral("&&")));
            connect(a, &QAction::triggered, this, [this, v] { pick(v); });
        }
    }
    shown();
}

QString PopupButton::shownText() const {
    return label_(pending_.shown(current_, now()));
}

void PopupButton::open() {
    // popup() returns at once; the choice arrives later through the action's triggered signal.
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

void PopupButton::pick(Value value) {
    pending_.pick(value, now());
    // shownText() depends on the time but is read only when asked, so the timer forces a refresh
    // once the hold ends. Another pick restarts it.
    expiry_.start(std::chrono::duration_cast<std::chrono::milliseconds>(PendingPick<Value>::pickHold));
    shown();
    // Comes last, so a callback that leads back into present() finds the pick already recorded.
    choose_(value);
}

void PopupButton::shown() {
    // The value on the button is its Description; a change is announced by the widget itself.
    keepAccessibleDescription(this, shownText());
    updateGeometry();
    update();
}

QSize PopupButton::sizeHint() const {
    const QFontMetricsF fm(Theme::Font::body());
    const double text = fm.horizontalAdvance(shownText());
    // A text 60.2 wide gives 12 + 60.2 + 8 + 8 + 12 = 100.2, rounded up to 101, and the minimum of
    // 106 wins.
    const int w = static_cast<int>(std::ceil(popupPadX + text + popupSpacing + popupChevron + popupPadX));
    return {std::max(popupMinimumWidth, w), static_cast<int>(std::ceil(fm.height())) + 2 * popupPadY};
}

void PopupButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(shape, Theme::border());
    const QColor ink = isEnabled() ? Theme::ink() : Theme::inkDisabled();
    p.setFont(Theme::Font::body());
    p.setPen(ink);
    p.drawText(QRectF(popupPadX, 0, width() - 2 * popupPadX, height()), Qt::AlignLeft | Qt::AlignVCenter,
               shownText());
    drawGlyph(p, Glyph::chevronDown, QRectF(width() - popupPadX - popupChevron, 0, popupChevron, height()),
              Theme::Font::glyph(), isEnabled() ? Theme::inkMuted() : Theme::inkDisabled());
}

} // namespace corvane::app

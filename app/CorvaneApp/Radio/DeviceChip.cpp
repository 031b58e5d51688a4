/*
 * Draws the toolbar's device button and owns the popup menu it opens. One watch refreshes the
 * words, dot and size from the connection, the devices and the failure; the other follows
 * deviceMenuShown. A click or key press goes through flip(), which writes that field, and
 * followMenu() then creates or disposes of the menu to match it. The menu writes the field back to
 * false when it hides, so the field is the one state both sides share.
 */
#include "Radio/DeviceChip.hpp"

#include "Radio/DeviceMenuView.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane::app {

namespace {

constexpr double padX = 10;
constexpr double padY = 6;
constexpr double gap = 7;
constexpr double dot = 7;
constexpr double chevronWidth = 8;

} // namespace

DeviceChip::DeviceChip(AppSession& session, QWidget* parent)
    : FadingItem(parent), session_(session),
      watch_(session, {Field::connection, Field::state, Field::heldCapture, Field::failure}, [this] { follow(); }),
      menuWatch_(session, {Field::deviceMenuShown}, [this] { followMenu(); }) {
    setObjectName(QStringLiteral("toolbar.device"));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it, and Space or Return opens the menu as a click does.
    setFocusPolicy(Qt::TabFocus);
    pressable(this, [this] { flip(); });
    follow();
}

// The menu is a child of the main window, not of the chip, so it has to be deleted here. If the
// window has deleted it already, the QPointer is null and the delete does nothing.
DeviceChip::~DeviceChip() {
    delete menu_.data();
}

QColor DeviceChip::colour(DeviceWords::Dot d) {
    switch (d) {
    case DeviceWords::Dot::recording:
        return Theme::recording();
    case DeviceWords::Dot::faint:
        return Theme::inkFaint();
    case DeviceWords::Dot::caution:
        return Theme::caution();
    case DeviceWords::Dot::good:
        break;
    }
    return Theme::good();
}

void DeviceChip::follow() {
    const auto& f = session_.fields();
    const std::vector<corvane::v1::DeviceDescriptor> devices(f.state.devices.begin(), f.state.devices.end());
    const auto clipping = f.failure ? std::optional<std::string>(f.failure->detail()) : std::nullopt;
    auto words = DeviceWords::chip(f.connection.status == MirrorConnection::Status::live, session_.device(), devices,
                                   clipping);
    // The empty tooltip marks the first run, when the new words could equal the default ones and
    // the chip still needs its tip, name and size.
    if (words == words_ && !toolTip().isEmpty()) {
        return;
    }
    words_ = std::move(words);
    const QString tip = QString::fromStdString(words_.tooltip);
    // The advice and the names come from the radio: never rendered as markup.
    setPlainTip(this, tip);
    keepAccessibleName(this, QString::fromStdString(words_.name));
    updateGeometry();
    // The width depends on the name, so the fixed size is taken again whenever the words change.
    setFixedSize(sizeHint());
    update();
}

// The parts other than the name add up to 10 + 7 + 7 + 7 + 8 + 10 = 49, so a name 60.4 wide gives
// 109.4, rounded up to 110. paintEvent steps through the same constants and must change together
// with this sum.
QSize DeviceChip::sizeHint() const {
    const QFontMetricsF m(Theme::Font::label());
    const double w = padX + dot + gap + m.horizontalAdvance(QString::fromStdString(words_.name)) + gap +
                     chevronWidth + padX;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(m.height() + 2 * padY))};
}

void DeviceChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::border());
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    const double mid = height() / 2.0;
    p.setBrush(colour(words_.dot));
    p.drawEllipse(QRectF(padX, mid - dot / 2, dot, dot));
    const QFontMetricsF m(Theme::Font::label());
    const QString name = QString::fromStdString(words_.name);
    const double nameX = padX + dot + gap;
    p.setFont(Theme::Font::label());
    p.setPen(Theme::inkSecondary());
    // One unit wider than measured, so that rounding does not cut the last letter.
    p.drawText(QRectF(nameX, 0, m.horizontalAdvance(name) + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    // A downward chevron, 8 × 4.
    const double cx = nameX + m.horizontalAdvance(name) + gap;
    QPainterPath chevron;
    chevron.moveTo(cx, mid - 2);
    chevron.lineTo(cx + chevronWidth / 2, mid + 2);
    chevron.lineTo(cx + chevronWidth, mid - 2);
    p.setPen(QPen(Theme::inkMuted(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
}

// Accepting the press makes this widget the one that gets the release; QWidget would ignore it and
// pass it on to the parent.
void DeviceChip::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void DeviceChip::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the chip cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        flip();
    }
}

void DeviceChip::flip() {
    const bool shown = session_.fields().deviceMenuShown;
    if (!shown) {
        // Stamped before the menu shows, because its showEvent reads the stamp to log how long
        // opening took.
        session_.setDeviceMenuAskedAt(session_.services().now());
    }
    session_.setDeviceMenuShown(!shown);
    // The menu opens at once, not a turn of the event loop later when the session announces it.
    followMenu();
}

// Runs twice for one flip, directly and again through the watch. The second run finds the menu
// already matching the field and changes nothing.
void DeviceChip::followMenu() {
    const bool shown = session_.fields().deviceMenuShown;
    // A menu closed by Qt (a press outside) goes; the popover builds a fresh one on each opening.
    if (menu_ && (!shown || !menu_->isVisible())) {
        DeviceMenuView* closing = menu_;
        // Cleared before close(), whose hide event writes deviceMenuShown, so a nested call would
        // find no menu to close again. deleteLater() lets handlers of the menu that are still
        // running finish.
        menu_ = nullptr;
        closing->close();
        closing->deleteLater();
    }
    if (shown && !menu_) {
        // Parented to the main window: a Wayland popup needs its transient parent.
        menu_ = new DeviceMenuView(session_, this, window());
        menu_->move(mapToGlobal(rect().bottomLeft()));
        menu_->show();
        // Comes after show(), as a hidden widget cannot hold the focus.
        menu_->focusCurrent();
    }
}

} // namespace corvane::app

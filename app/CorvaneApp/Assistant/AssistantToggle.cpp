#include "Assistant/AssistantToggle.hpp"

#include "CorvaneClient/Assistant/AISettings.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QMouseEvent>
#include <QPainter>

namespace corvane::app {

namespace {

// The glyph's side: the toolbar glyph font's size and a pixel for the tails, so with its padding the
// button is as high as the toolbar's other items.
double glyphSide() {
    return QFontInfo(Theme::Font::toolbarGlyph()).pixelSize() + 1;
}

} // namespace

AssistantToggle::AssistantToggle(AppSession& session, QWidget* parent)
    : FadingItem(parent), session_(session),
      watch_(session, {Field::state, Field::assistantShown}, [this] { follow(); }) {
    setObjectName(QStringLiteral("toolbar.assistant"));
    setAccessibleName(QStringLiteral("Assistant"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Shown or hidden is its state, not only its tip: a check box, checked while the column shows.
    toggleable(
        this, [this] { return session_.fields().assistantShown; },
        [this] {
            if (drawn_) {
                session_.toggleAssistant();
            }
        });
    setFixedSize(sizeHint());
    follow();
}

QSize AssistantToggle::sizeHint() const {
    const int side = static_cast<int>(std::ceil(glyphSide()));
    return {side + 16, side + 12};
}

QPainterPath AssistantToggle::glyph(double side) {
    const double u = side / 16;
    QPainterPath path;
    // The front bubble, at the left, its tail down to the left.
    const QRectF front(0.5 * u, 1 * u, 10 * u, 8 * u);
    path.addRoundedRect(front, 2.5 * u, 2.5 * u);
    path.moveTo(2.5 * u, front.bottom());
    path.lineTo(1.5 * u, 11.5 * u);
    path.lineTo(5 * u, front.bottom());
    // Its two lines of text.
    path.moveTo(3 * u, 4 * u);
    path.lineTo(8 * u, 4 * u);
    path.moveTo(3 * u, 6.2 * u);
    path.lineTo(6.5 * u, 6.2 * u);
    // The answering bubble behind it, lower right, its tail down to the right.
    path.moveTo(12.5 * u, 6 * u);
    path.lineTo(13.5 * u, 6 * u);
    path.quadTo(15.5 * u, 6 * u, 15.5 * u, 8 * u);
    path.lineTo(15.5 * u, 11 * u);
    path.quadTo(15.5 * u, 13 * u, 13.5 * u, 13 * u);
    path.lineTo(14.5 * u, 15.5 * u);
    path.lineTo(11 * u, 13 * u);
    path.lineTo(8 * u, 13 * u);
    path.quadTo(6 * u, 13 * u, 6 * u, 11 * u);
    path.lineTo(6 * u, 10.5 * u);
    return path;
}

void AssistantToggle::follow() {
    const SessionFields& f = session_.fields();
    const bool drawn = AISettings::hasAnyAI(f.state.ai, ProviderCatalog::all());
    const QString help = f.assistantShown ? QStringLiteral("Hide Assistant (Ctrl+Shift+A)")
                                          : QStringLiteral("Show Assistant (Ctrl+Shift+A)");
    setPlainTip(this, drawn ? help : QString());
    drawn_ = drawn;
    // Drawing nothing, it is not there for a screen reader or the keyboard either.
    setBlank(!drawn);
    tellChanges(this);
    update();
}

void AssistantToggle::paintEvent(QPaintEvent*) {
    if (!drawn_ || opacity() <= 0) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::border());
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    const double side = glyphSide();
    p.translate((width() - side) / 2, (height() - side) / 2);
    QPen pen(session_.fields().assistantShown ? Theme::inkSecondary() : Theme::inkMuted(), 1.2);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(glyph(side));
}

void AssistantToggle::mousePressEvent(QMouseEvent* event) {
    event->setAccepted(drawn_ && event->button() == Qt::LeftButton);
}

void AssistantToggle::mouseReleaseEvent(QMouseEvent* event) {
    if (drawn_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        session_.toggleAssistant();
    }
}

} // namespace corvane::app

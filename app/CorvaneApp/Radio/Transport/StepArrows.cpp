/*
 * Steps the session's frequency from two chevron buttons and tells the outcome to assistive tools.
 * A click, an accessible press and the extra fine action all go through stepped(), which runs the
 * step and announces the frequency if it changed. Shift reaches the click handler through a flag
 * on the arrow that holds only during the mouse release.
 */
#include "Radio/Transport/StepArrows.hpp"

#include "CorvaneClient/Readings/FrequencyDigits.hpp"
#include "CorvaneClient/Readings/FrequencyEntry.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane::app {

namespace {

// Shift on the click's own release says fine; no clock is read.
class ShiftAwareArrow : public StepArrow {
public:
    using StepArrow::StepArrow;
    // QAbstractButton emits clicked from within its release handler, so the click handler sees the
    // flag while it is set. A click from the keyboard finds it false and takes the band's step.
    bool shifted = false;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        shifted = e->modifiers().testFlag(Qt::ShiftModifier);
        StepArrow::mouseReleaseEvent(e);
        shifted = false;
    }
};

} // namespace

StepArrow::StepArrow(Glyph glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph) {
    // A click leaves the focus where it is; Tab reaches the arrow.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_Hover);
}

void StepArrow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Disabled wins over hovering, so a disabled arrow does not brighten under the pointer.
    const QColor& ink = !isEnabled() ? Theme::inkDisabled() : hovering_ ? Theme::ink() : Theme::inkMuted();
    drawGlyph(p, glyph_, QRectF(rect()), Theme::Font::glyph(), ink);
}

void StepArrow::enterEvent(QEnterEvent* e) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void StepArrow::leaveEvent(QEvent* e) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

StepArrows::StepArrows(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), up_(new ShiftAwareArrow(Glyph::chevronUp, this)),
      down_(new ShiftAwareArrow(Glyph::chevronDown, this)) {
    setObjectName(QStringLiteral("tuning.arrows"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(up_, 0, Qt::AlignHCenter);
    column->addWidget(down_, 0, Qt::AlignHCenter);
    const struct {
        StepArrow* arrow;
        int direction;
        const char* id;
        const char* tip;
        const char* fineName;
    } arrows[] = {
        {up_, +1, "tuning.up", "Tune up by the band's step; ⇧ for the fine step", "Step up finely"},
        {down_, -1, "tuning.down", "Tune down by the band's step; ⇧ for the fine step", "Step down finely"},
    };
    for (const auto& a : arrows) {
        a.arrow->setToolTip(QString::fromUtf8(a.tip));
        // The cast holds because the initializer list makes both arrows as ShiftAwareArrow.
        auto* arrow = static_cast<ShiftAwareArrow*>(a.arrow);
        const int direction = a.direction;
        auto click = [this, arrow, direction] {
            const bool shifted = arrow->shifted;
            stepped([this, direction, shifted] { session_.step(direction, shifted); });
        };
        connect(a.arrow, &QAbstractButton::clicked, this, click);
        // An accessible press has no mouse release and so no Shift: it takes the band's step, and
        // the fine step gets an action of its own below.
        pressableGroup(a.arrow, QString::fromUtf8(a.id), [this, direction] {
            stepped([this, direction] { session_.step(direction, false); });
        });
        addAccessibleAction(a.arrow, QString::fromUtf8(a.fineName),
                            [this, direction] { stepped([this, direction] { fine(direction); }); });
    }
}

void StepArrows::stepped(const std::function<void()>& step) {
    // Relies on displayHz() showing the new value once step() returns. Going from 145,500,000 to
    // 145,512,500 is told; an unchanged or absent frequency is not.
    const auto before = session_.displayHz();
    step();
    // The focus stays on the arrow, whose words do not change: the frequency is told. A step that
    // did not tune is told by the notice that says why.
    if (const auto hz = session_.displayHz(); hz && hz != before) {
        announce(this, QStringLiteral("tuning.stepped"),
                 QString::fromStdString(FrequencyEntry::exactWords(*hz)));
    }
}

void StepArrows::fine(int direction) {
    if (!isEnabled()) {
        return;
    }
    const auto hz = session_.displayHz();
    if (!hz) {
        return;
    }
    const auto band = session_.band();
    // Without a band a null pointer goes in. Otherwise it points into the local copy, which lasts
    // for this call.
    session_.tune(FrequencyDigits::fineTarget(*hz, direction, band ? &*band : nullptr), false);
}

} // namespace corvane::app

#include "Theme/FocusRing.hpp"

#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QFocusFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVariant>

namespace corvane::app {

namespace {

constexpr const char* aroundProperty = "corvaneFocusRingAround";
constexpr double ringWidth = 2;
constexpr double ringRadius = 4;

// A field's frame shows its focus through the style; any other control gets the ring.
bool framesItsOwnFocus(const QWidget* w) {
    if (const auto* field = qobject_cast<const QLineEdit*>(w)) {
        return field->hasFrame();
    }
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

// Laid over its control as the last child, so it paints after everything the control paints; the mouse
// goes through it and, as a focus frame, assistive technologies pass it by. It stays a child of the
// last control it showed on, hidden, and goes with it.
class Ring : public QFocusFrame {
public:
    explicit Ring(QWidget* parent) : QFocusFrame(parent) {
        decorative(this);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void showOn(QWidget* target) {
        if (target_ != target) {
            leave();
            target_ = target;
            setParent(target);
            target->installEventFilter(this);
        }
        setGeometry(target->rect());
        raise();
        show();
    }

    void leave() {
        if (target_) {
            target_->removeEventFilter(this);
        }
        target_ = nullptr;
        hide();
    }

    QWidget* target() const { return target_ && isVisibleTo(target_) ? target_.data() : nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintFocusRing(p, rect());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_) {
            if (event->type() == QEvent::Resize) {
                setGeometry(target_->rect());
            } else if (event->type() == QEvent::ChildAdded) {
                // A child made after the ring would cover it.
                raise();
            }
        }
        return false;
    }

private:
    QPointer<QWidget> target_;
};

QPointer<Ring>& ring() {
    static QPointer<Ring> one;
    return one;
}

void follow(QWidget* now) {
    QPointer<Ring>& r = ring();
    if (now == nullptr || framesItsOwnFocus(now) ||
        !now->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        if (r) {
            r->leave();
        }
        return;
    }
    auto* outline = now->property(aroundProperty).value<QWidget*>();
    QWidget* target = outline != nullptr ? outline : now;
    if (!r) {
        r = new Ring(target);
    }
    r->showOn(target);
}

class ThemeStyle : public QProxyStyle {
public:
    ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect) {
            // An item view's current item shows the ring; elsewhere the ring over the control says it all.
            if (qobject_cast<const QAbstractItemView*>(widget) != nullptr &&
                (option->state & State_KeyboardFocusChange)) {
                paintFocusRing(*painter, option->rect);
            }
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_FrameLineEdit && (option->state & State_HasFocus)) {
            paintFocusRing(*painter, option->rect);
        }
    }
};

} // namespace

void paintFocusRing(QPainter& painter, const QRectF& bounds) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::accent(), ringWidth));
    painter.setBrush(Qt::NoBrush);
    const double inset = ringWidth / 2;
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), ringRadius, ringRadius);
    painter.restore();
}

QStyle* themeStyle() {
    return new ThemeStyle;
}

void installFocusRing() {
    static const bool installed = [] {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (app == nullptr) {
            return false;
        }
        QObject::connect(app, &QApplication::focusChanged, app, [](QWidget*, QWidget* now) { follow(now); });
        return true;
    }();
    (void)installed;
}

void focusRingAround(QWidget* control, QWidget* outline) {
    control->setProperty(aroundProperty, QVariant::fromValue(outline));
}

QWidget* focusRingShownOn() {
    const QPointer<Ring>& r = ring();
    return r ? r->target() : nullptr;
}

} // namespace corvane::app

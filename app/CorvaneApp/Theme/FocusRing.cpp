#include "Theme/FocusRing.hpp"

#include "Theme/Theme.hpp"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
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

// A field's frame shows its focus through the style, and a menu its highlighted item; a window is no
// control. Any other control gets the ring.
bool showsItsOwnFocus(const QWidget* w) {
    if (const auto* field = qobject_cast<const QLineEdit*>(w)) {
        return field->hasFrame();
    }
    return w->isWindow() || qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
           qobject_cast<const QMenu*>(w) != nullptr || qobject_cast<const QMenuBar*>(w) != nullptr;
}

// Paints the ring over the focused control once the control has painted itself: no widget of its own,
// so nothing is added to what assistive technologies read. An item view's rows paint in its viewport,
// so the ring goes there.
class RingPainter : public QObject {
public:
    void showOn(QWidget* target) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) {
            target = area->viewport();
        }
        if (target_ == target) {
            return;
        }
        leave();
        target_ = target;
        target->installEventFilter(this);
        target->update();
    }

    void leave() {
        if (target_) {
            target_->removeEventFilter(this);
            target_->update();
        }
        target_ = nullptr;
    }

    QWidget* target() const { return target_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            // A click ends the keyboard's turn, as it does for the style's own focus marks.
            QWidget* window = static_cast<QWidget*>(watched)->window();
            window->setAttribute(Qt::WA_KeyboardFocusChange, false);
            if (target_ && target_->window() == window) {
                leave();
            }
            return false;
        }
        if (watched != target_ || event->type() != QEvent::Paint || painting_) {
            return false;
        }
        // The control's own painting first, then the ring over it. Sent on as any paint goes, so
        // whatever paints the target still does: a scroll area draws its rows through its viewport's
        // filter, never through the viewport's own event().
        painting_ = true;
        QCoreApplication::sendEvent(target_, event);
        painting_ = false;
        if (target_) {
            QPainter p(target_);
            paintFocusRing(p, target_->rect());
        }
        return true;
    }

private:
    QPointer<QWidget> target_;
    bool painting_ = false;
};

RingPainter& ring() {
    static auto* one = new RingPainter;
    return *one;
}

void follow(QWidget* now) {
    if (now == nullptr || showsItsOwnFocus(now) ||
        !now->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        ring().leave();
        return;
    }
    auto* outline = now->property(aroundProperty).value<QWidget*>();
    ring().showOn(outline != nullptr ? outline : now);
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
        app->installEventFilter(&ring());
        return true;
    }();
    (void)installed;
}

void focusRingAround(QWidget* control, QWidget* outline) {
    control->setProperty(aroundProperty, QVariant::fromValue(outline));
}

QWidget* focusRingShownOn() {
    return ring().target();
}

} // namespace corvane::app

#include "Theme/AccessibilityTree.hpp"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

#include <mutex>

namespace corvane::app {

namespace {

constexpr const char* decorativeProperty = "corvaneDecorative";

class DecorativeAccessible : public QAccessibleWidget {
public:
    explicit DecorativeAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface* decorativeFactory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->property(decorativeProperty).toBool()) {
        return new DecorativeAccessible(w);
    }
    return nullptr;
}

} // namespace

void identifiedGroup(QWidget& widget, const QString& identifier) {
    widget.setObjectName(identifier);
    widget.setFocusPolicy(Qt::NoFocus);
}

void decorative(QWidget& widget) {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(decorativeFactory); });
    widget.setProperty(decorativeProperty, true);
}

} // namespace corvane::app

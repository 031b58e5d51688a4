#include "Theme/AccessibilityTree.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

#include <utility>
#include <vector>

namespace corvane::app {

namespace {

// Held by the view as a child object, so it goes with the view.
class AccessibleSpec : public QObject {
public:
    explicit AccessibleSpec(QWidget* view) : QObject(view) {}
    QAccessible::Role role = QAccessible::Grouping;
    std::vector<std::pair<QString, std::function<void()>>> actions;
};

AccessibleSpec* specOf(QObject* object) {
    for (QObject* child : object->children()) {
        if (auto* spec = dynamic_cast<AccessibleSpec*>(child)) {
            return spec;
        }
    }
    return nullptr;
}

class SpecAccessible : public QAccessibleWidget {
public:
    SpecAccessible(QWidget* view, AccessibleSpec* spec) : QAccessibleWidget(view, spec->role), spec_(spec) {}
    QAccessible::Role role() const override { return spec_->role; }
    QStringList actionNames() const override {
        QStringList names;
        for (const auto& a : spec_->actions) {
            names << a.first;
        }
        return names;
    }
    void doAction(const QString& name) override {
        for (const auto& a : spec_->actions) {
            if (a.first == name) {
                // One action for one ask: a copy, as the action may rebuild the view.
                const auto run = a.second;
                run();
                return;
            }
        }
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return widget()->objectName();
        }
        return QAccessibleWidget::text(t);
    }

private:
    AccessibleSpec* spec_;
};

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

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    if (object->property(decorativeProperty).toBool()) {
        return new DecorativeAccessible(static_cast<QWidget*>(object));
    }
    if (AccessibleSpec* spec = specOf(object)) {
        return new SpecAccessible(static_cast<QWidget*>(object), spec);
    }
    return nullptr;
}

void installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

AccessibleSpec* spec(QWidget* view) {
    installFactory();
    AccessibleSpec* s = specOf(view);
    return s ? s : new AccessibleSpec(view);
}

} // namespace

void identifiedGroup(QWidget* view, const QString& id) {
    view->setObjectName(id);
    spec(view)->role = QAccessible::Grouping;
}

void pressableGroup(QWidget* view, const QString& id, std::function<void()> press) {
    view->setObjectName(id);
    AccessibleSpec* s = spec(view);
    s->role = QAccessible::Button;
    // A row handed another line keeps one press: the newest.
    const QString name = QAccessibleActionInterface::pressAction();
    if (!s->actions.empty() && s->actions.front().first == name) {
        s->actions.front().second = std::move(press);
    } else {
        s->actions.insert(s->actions.begin(), {name, std::move(press)});
    }
}

void addAccessibleAction(QWidget* view, const QString& name, std::function<void()> action) {
    spec(view)->actions.emplace_back(name, std::move(action));
}

void decorative(QWidget* view) {
    installFactory();
    view->setProperty(decorativeProperty, true);
}

} // namespace corvane::app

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
class AccessibleTraits : public QObject {
public:
    explicit AccessibleTraits(QWidget* view) : QObject(view) {}
    QAccessible::Role role = QAccessible::Grouping;
    std::vector<std::pair<QString, std::function<void()>>> actions;
};

AccessibleTraits* traitsOf(QObject* object) {
    for (QObject* child : object->children()) {
        if (auto* found = dynamic_cast<AccessibleTraits*>(child)) {
            return found;
        }
    }
    return nullptr;
}

class TraitsAccessible : public QAccessibleWidget {
public:
    TraitsAccessible(QWidget* view, AccessibleTraits* traits) : QAccessibleWidget(view, traits->role), traits_(traits) {}
    QAccessible::Role role() const override { return traits_->role; }
    QStringList actionNames() const override {
        QStringList names;
        for (const auto& a : traits_->actions) {
            names << a.first;
        }
        return names;
    }
    void doAction(const QString& name) override {
        for (const auto& a : traits_->actions) {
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
    AccessibleTraits* traits_;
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
    if (AccessibleTraits* found = traitsOf(object)) {
        return new TraitsAccessible(static_cast<QWidget*>(object), found);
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

AccessibleTraits* traits(QWidget* view) {
    installFactory();
    AccessibleTraits* s = traitsOf(view);
    return s ? s : new AccessibleTraits(view);
}

// A view that set its accessible name before it was grouped has its plain interface cached already:
// dropped, so the next ask builds one from the traits.
void dropStale(QWidget* view, QAccessible::Role role) {
    QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(view);
    if (cached != nullptr && cached->role() != role) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
    }
}

} // namespace

void identifiedGroup(QWidget* view, const QString& id) {
    view->setObjectName(id);
    traits(view)->role = QAccessible::Grouping;
    dropStale(view, QAccessible::Grouping);
}

void pressableGroup(QWidget* view, const QString& id, std::function<void()> press) {
    view->setObjectName(id);
    AccessibleTraits* s = traits(view);
    s->role = QAccessible::Button;
    dropStale(view, QAccessible::Button);
    // A row handed another line keeps one press: the newest.
    const QString name = QAccessibleActionInterface::pressAction();
    if (!s->actions.empty() && s->actions.front().first == name) {
        s->actions.front().second = std::move(press);
    } else {
        s->actions.insert(s->actions.begin(), {name, std::move(press)});
    }
}

void addAccessibleAction(QWidget* view, const QString& name, std::function<void()> action) {
    traits(view)->actions.emplace_back(name, std::move(action));
}

void decorative(QWidget* view) {
    installFactory();
    view->setProperty(decorativeProperty, true);
}

} // namespace corvane::app

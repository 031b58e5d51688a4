#include "Theme/AccessibilityTree.hpp"

#include "Theme/FieldAccessible.hpp"
#include "Theme/FocusedKeys.hpp"
#include "Theme/MenuCurrentItem.hpp"
#include "Theme/MenuHeldAlt.hpp"
#include "Theme/PickerAccessible.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane::app {

namespace {

constexpr const char* decorativeProperty = "corvaneDecorative";
constexpr const char* unshownProperty = "corvaneUnshown";

// Held by the view as a child object, so it goes with the view.
class AccessibleTraits : public QObject {
public:
    explicit AccessibleTraits(QWidget* view) : QObject(view) {}
    // Unset: the widget keeps the interface Qt gives its class, with the states below where it reads them.
    std::optional<QAccessible::Role> role;
    QString groupWords;
    std::function<QString()> name;
    std::function<bool()> isOn;
    std::function<bool()> enabled;
    std::function<bool()> selected;
    std::optional<AccessibleValue> value;
    std::vector<std::pair<QString, std::function<void()>>> actions;
    // A button's role in place of the push button's: a switch or a segment of a choice.
    std::optional<QAccessible::Role> buttonRole;
    // What assistive technologies were last told of, so a change is told once.
    struct Told {
        bool checked = false;
        bool selected = false;
        bool disabled = false;
        bool ownDisabled = false; // the widget's own, which Qt tells
        bool showing = false;
        std::optional<double> value;
        QString notice;
    };
    std::optional<Told> told;
    std::function<QString()> notice;

    void setAction(const QString& actionName, std::function<void()> run, bool first = false) {
        auto at = std::find_if(actions.begin(), actions.end(),
                               [&](const auto& a) { return a.first == actionName; });
        if (!run) {
            // No handler: the action goes.
            if (at != actions.end()) {
                actions.erase(at);
            }
        } else if (at != actions.end()) {
            at->second = std::move(run);
        } else if (first) {
            actions.insert(actions.begin(), {actionName, std::move(run)});
        } else {
            actions.emplace_back(actionName, std::move(run));
        }
    }
};

AccessibleTraits* traitsOf(const QObject* object) {
    for (QObject* child : object->children()) {
        if (auto* found = dynamic_cast<AccessibleTraits*>(child)) {
            return found;
        }
    }
    return nullptr;
}

bool enabledFor(const QWidget* w, const AccessibleTraits* traits) {
    if (!w->isEnabled()) {
        return false;
    }
    return traits == nullptr || !traits->enabled || traits->enabled();
}

QString withoutMnemonic(QString text) {
    // "&&" stands for one ampersand; a lone one marks the mnemonic.
    text.replace(QStringLiteral("&&"), QStringLiteral("\u0001"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\u0001"), QStringLiteral("&"));
    return text;
}

// "Radio (Ctrl+1)" says its shortcut in the tooltip; a screen reader hears the shortcut apart.
QString withoutShortcut(const QString& text) {
    static const QRegularExpression trailing(QStringLiteral("\\s*\\(([^()]+)\\)\\s*$"));
    const QRegularExpressionMatch m = trailing.match(text);
    if (!m.hasMatch() || m.capturedStart() == 0) {
        return text;
    }
    const QString keys = m.captured(1).trimmed();
    const QKeySequence sequence(keys, QKeySequence::PortableText);
    if (keys.size() < 2 || sequence.count() != 1 ||
        sequence.toString(QKeySequence::PortableText).compare(keys, Qt::CaseInsensitive) != 0) {
        return text;
    }
    return text.left(m.capturedStart());
}

// A widget hidden by its view (a pooled row's button) is not there, though its window shows.
bool putAway(const QWidget* w) {
    if (hiddenFromAccessibility(w)) {
        return true;
    }
    for (const QWidget* at = w; at != nullptr && !at->isWindow(); at = at->parentWidget()) {
        if (at->isHidden() && at->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            return true;
        }
    }
    return false;
}

QAccessible::State sharedState(const QWidget* w, const AccessibleTraits* traits, QAccessible::State s) {
    if (putAway(w)) {
        s.invisible = true;
        s.focusable = false;
    }
    if (!enabledFor(w, traits)) {
        s.disabled = true;
    }
    if (traits != nullptr && traits->isOn) {
        s.checkable = true;
        s.checked = traits->isOn();
    }
    if (traits != nullptr && traits->selected) {
        s.selectable = true;
        s.selected = traits->selected();
    }
    return s;
}

// One action for one ask: run from a copy, as the action may rebuild the view and its traits.
void runAction(const AccessibleTraits& traits, const QString& name) {
    for (const auto& a : traits.actions) {
        if (a.first == name) {
            const auto run = a.second;
            run();
            return;
        }
    }
}

bool acts(const QWidget* w, const AccessibleTraits* traits) {
    return enabledFor(w, traits) && !putAway(w);
}

// A description set on the widget is plain text already (setPlainTip): a name such as "<b>Tower</b>" is
// heard as it stands. Only a tooltip may be markup.
QString plainDescription(const QWidget* w) {
    const QString described = w->accessibleDescription();
    return described.isEmpty() ? plainWords(w->toolTip()) : described.trimmed();
}

class TraitsAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    TraitsAccessible(QWidget* view, AccessibleTraits* traits)
        : QAccessibleWidget(view, *traits->role), traits_(traits) {}
    QAccessible::Role role() const override { return traits_->role.value_or(QAccessible::Grouping); }
    QAccessible::State state() const override {
        return sharedState(widget(), traits_, QAccessibleWidget::state());
    }
    QStringList actionNames() const override {
        QStringList names;
        if (acts(widget(), traits_)) {
            for (const auto& a : traits_->actions) {
                names << a.first;
            }
        }
        return names;
    }
    void doAction(const QString& name) override {
        if (!acts(widget(), traits_)) {
            return;
        }
        runAction(*traits_, name);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            if (role() == QAccessible::Grouping) {
                const QString set = widget()->accessibleName();
                return set.isEmpty() ? traits_->groupWords : set;
            }
            if (role() == QAccessible::Dialog || role() == QAccessible::Window) {
                const QString set = widget()->accessibleName();
                return set.isEmpty() ? widget()->windowTitle() : set;
            }
            return spokenName(widget());
        }
        if (t == QAccessible::Description) {
            if (traits_->value && traits_->value->words) {
                return traits_->value->words();
            }
            return plainDescription(widget());
        }
        if (t == QAccessible::Value && traits_->value) {
            return traits_->value->words ? traits_->value->words()
                                         : QString::number(traits_->value->current());
        }
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface && traits_->value) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return traits_->value->current(); }
    void setCurrentValue(const QVariant& v) override {
        if (acts(widget(), traits_)) {
            const AccessibleValue& value = *traits_->value;
            value.set(std::clamp(v.toDouble(), value.minimum, value.maximum));
        }
    }
    QVariant maximumValue() const override { return traits_->value->maximum; }
    QVariant minimumValue() const override { return traits_->value->minimum; }
    QVariant minimumStepSize() const override { return traits_->value->step; }

private:
    AccessibleTraits* traits_;
};

// A window of Qt's own (a file dialog, a message box): its buttons work as Qt's own interface has
// them. Asked at each call, as a message box's button is made before it is placed in the box.
bool inQtsOwnDialog(const QWidget* w) {
    const QWidget* window = w->window();
    return window != nullptr && window->inherits("QDialog") &&
           QByteArray(window->metaObject()->className()).startsWith('Q');
}

// Every button the app makes: Qt's own would toggle a checkable one without the click its effect hangs
// on, and read an identifier where no words are set. A button of Qt's own dialogs keeps Qt's ways:
// its roles, its click after the call, its Toggle without a click.
class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* b) : QAccessibleWidget(b, roleOf(b)) {}
    static QAccessible::Role roleOf(const QAbstractButton* b) {
        if (const AccessibleTraits* traits = traitsOf(b); traits != nullptr && traits->buttonRole) {
            return *traits->buttonRole;
        }
        if (b->inherits("QCheckBox")) {
            return QAccessible::CheckBox;
        }
        if (b->inherits("QRadioButton")) {
            return QAccessible::RadioButton;
        }
        return b->isCheckable() && inQtsOwnDialog(b) ? QAccessible::CheckBox : QAccessible::Button;
    }
    QAccessible::Role role() const override { return roleOf(button()); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const QAbstractButton* b = button();
        const AccessibleTraits* traits = traitsOf(b);
        if (b->isDown()) {
            s.pressed = true;
        }
        if (b->isCheckable()) {
            s.checkable = true;
            s.checked = b->isChecked();
        }
        if (const auto* push = qobject_cast<const QPushButton*>(b)) {
            s.defaultButton = push->isDefault();
            s.hasPopup = push->menu() != nullptr;
        }
        s = sharedState(b, traits, s);
        if (role() == QAccessible::RadioButton) {
            // The current segment: checked, as the bridge reads a radio button, and selected.
            s.selectable = true;
            s.selected = s.checked;
        }
        return s;
    }
    QStringList actionNames() const override {
        const QAbstractButton* b = button();
        const AccessibleTraits* traits = traitsOf(b);
        if (!acts(b, traits)) {
            return {};
        }
        QStringList names{pressAction()};
        if (toggles()) {
            names << toggleAction();
        }
        if (menuOf() != nullptr) {
            names << showMenuAction();
        }
        if (traits != nullptr) {
            for (const auto& a : traits->actions) {
                if (!names.contains(a.first)) {
                    names << a.first;
                }
            }
        }
        return names;
    }
    void doAction(const QString& name) override {
        QAbstractButton* b = button();
        const AccessibleTraits* traits = traitsOf(b);
        if (!acts(b, traits)) {
            return;
        }
        if (QPushButton* push = menuOf();
            push != nullptr && (name == pressAction() || name == showMenuAction())) {
            // The menu runs a loop of its own: after the call returns, as Qt's own button does it.
            QMetaObject::invokeMethod(push, &QPushButton::showMenu, Qt::QueuedConnection);
            return;
        }
        if (inQtsOwnDialog(b)) {
            if (name == pressAction()) {
                b->animateClick();
            } else if (name == toggleAction() && b->isCheckable()) {
                b->toggle();
            }
            return;
        }
        if (name == pressAction() || (name == toggleAction() && toggles())) {
            b->click();
            return;
        }
        if (traits != nullptr) {
            runAction(*traits, name);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name != pressAction()) {
            return {};
        }
        const QString keys = accelerator();
        return keys.isEmpty() ? QStringList() : QStringList{keys};
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return spokenName(widget());
        }
        if (t == QAccessible::Description) {
            return plainDescription(widget());
        }
        if (t == QAccessible::Accelerator) {
            return accelerator();
        }
        return QAccessibleWidget::text(t);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    bool toggles() const { return button()->isCheckable() || role() == QAccessible::CheckBox; }
    QPushButton* menuOf() const {
        auto* push = qobject_cast<QPushButton*>(button());
        return push != nullptr && push->menu() != nullptr ? push : nullptr;
    }
    // Its shortcut, else the mnemonic its words mark, as a person types it.
    QString accelerator() const {
        QKeySequence keys = button()->shortcut();
        if (keys.isEmpty()) {
            keys = QKeySequence::mnemonic(button()->text());
        }
        return keys.toString(QKeySequence::NativeText);
    }
};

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
    auto* widget = static_cast<QWidget*>(object);
    if (object->property(decorativeProperty).toBool()) {
        return new DecorativeAccessible(widget);
    }
    AccessibleTraits* found = traitsOf(object);
    if (found != nullptr && found->role) {
        return new TraitsAccessible(widget, found);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        return new ButtonAccessible(button);
    }
    if (auto* field = qobject_cast<QLineEdit*>(object)) {
        return fieldAccessible(field);
    }
    if (auto* combo = qobject_cast<QComboBox*>(object); combo != nullptr && !combo->isEditable()) {
        return pickerAccessible(combo);
    }
    return nullptr;
}

AccessibleTraits* traits(QWidget* view) {
    installAccessibility();
    AccessibleTraits* s = traitsOf(view);
    return s ? s : new AccessibleTraits(view);
}

// A view whose interface was asked for before it got its traits has the plain one cached already:
// dropped, so the next ask builds one from the traits.
void dropStale(QWidget* view, QAccessible::Role role) {
    QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(view);
    if (cached != nullptr && cached->role() != role) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
    }
}

AccessibleTraits* withRole(QWidget* view, QAccessible::Role role) {
    AccessibleTraits* s = traits(view);
    s->role = role;
    dropStale(view, role);
    return s;
}

// Qt builds (and keeps) a widget's interface the first time it tells of a change, such as a button's
// accessible name being set, whether or not anything listens. A button made before the factory was
// installed would keep Qt's own, whose Toggle emits no click, and a field Qt's own, which reads a
// password aloud: those are dropped, to be built again.
void dropBuiltBefore() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    for (QWidget* w : QApplication::allWidgets()) {
        const auto* combo = qobject_cast<QComboBox*>(w);
        if (qobject_cast<QAbstractButton*>(w) == nullptr && qobject_cast<QLineEdit*>(w) == nullptr &&
            (combo == nullptr || combo->isEditable()) && !w->property(decorativeProperty).toBool()) {
            continue;
        }
        QAccessibleInterface* built = QAccessible::queryAccessibleInterface(w);
        if (built != nullptr && dynamic_cast<ButtonAccessible*>(built) == nullptr &&
            dynamic_cast<TraitsAccessible*>(built) == nullptr && !isFieldAccessible(built) &&
            !isPickerAccessible(built) && dynamic_cast<DecorativeAccessible*>(built) == nullptr) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(built));
        }
    }
}

// A menu's item pressed through the bus triggers its action and leaves the menu open, holding the
// keyboard; a click closes it. Each menu that shows closes on a triggered item as the click does.
class MenuCloser : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* menu = qobject_cast<QMenu*>(watched);
                menu != nullptr && !menu->property(closesProperty).toBool()) {
                menu->setProperty(closesProperty, true);
                QObject::connect(menu, &QMenu::triggered, menu, [menu] {
                    // The menu and those it was opened from, as after a click on the item.
                    for (QWidget* w = menu; w != nullptr; w = w->parentWidget()) {
                        if (auto* open = qobject_cast<QMenu*>(w); open != nullptr && open->isVisible()) {
                            open->close();
                        }
                    }
                });
            }
        }
        return false;
    }

private:
    static constexpr const char* closesProperty = "corvaneClosesOnTrigger";
};

// A line edit reached by Tab, Backtab or a shortcut selects its text inside its FocusIn, before Qt
// tells the focus: Orca takes that selection's caret move, silently, for the focus, then hears the focus
// itself as nothing new and never speaks the field. The field takes a plain focus instead, and its text
// is selected as Qt would once the focus has been told.
class FieldFocusFirst : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn) {
            return false;
        }
        auto* field = qobject_cast<QLineEdit*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (field == nullptr || !field->inputMask().isEmpty() ||
            (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
             reason != Qt::ShortcutFocusReason)) {
            return false;
        }
        QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(field, &plain);
        QTimer::singleShot(0, field, [field] {
            if (field->hasFocus() && !field->text().isEmpty() && !field->hasSelectedText()) {
                field->selectAll();
            }
        });
        return true;
    }
};

} // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        dropBuiltBefore();
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(new MenuCloser(app));
            app->installEventFilter(new FieldFocusFirst(app));
        }
        return true;
    }();
    (void)installed;
    installFocusedKeys();
    installMenuCurrentItem();
    installMenuHeldAlt();
}

void identifiedGroup(QWidget* view, const QString& id, const QString& words) {
    view->setObjectName(id);
    withRole(view, QAccessible::Grouping)->groupWords = words;
}

void accessibleWindow(QWidget* window, WindowKind kind) {
    withRole(window, kind == WindowKind::frame ? QAccessible::Window : QAccessible::Dialog);
}

void pressableGroup(QWidget* view, const QString& id, std::function<void()> press) {
    view->setObjectName(id);
    pressable(view, std::move(press));
}

void pressable(QWidget* view, std::function<void()> press) {
    // A row handed another line keeps one press: the newest.
    withRole(view, QAccessible::Button)
        ->setAction(QAccessibleActionInterface::pressAction(), std::move(press), true);
}

void plainLabel(QWidget* view) {
    AccessibleTraits* s = withRole(view, QAccessible::StaticText);
    s->actions.clear();
    s->isOn = nullptr;
    s->value.reset();
}

void toggleable(QWidget* view, std::function<bool()> isOn, std::function<void()> flip) {
    AccessibleTraits* s = withRole(view, QAccessible::CheckBox);
    s->isOn = std::move(isOn);
    s->setAction(QAccessibleActionInterface::pressAction(), flip, true);
    s->setAction(QAccessibleActionInterface::toggleAction(), std::move(flip));
}

void accessibleSwitch(QAbstractButton* button, std::function<bool()> isOn) {
    AccessibleTraits* s = traits(button);
    s->buttonRole = QAccessible::CheckBox;
    // A switch whose position the view holds, not the button: read from isOn, told by tellChanges.
    s->isOn = std::move(isOn);
    dropStale(button, QAccessible::CheckBox);
}

void accessibleSegment(QAbstractButton* button) {
    traits(button)->buttonRole = QAccessible::RadioButton;
    dropStale(button, QAccessible::RadioButton);
}

void accessibleNotice(QWidget* view, std::function<QString()> words) {
    AccessibleTraits* s = withRole(view, QAccessible::Notification);
    s->name = words;
    s->notice = std::move(words);
}

namespace {

// How long a screen reader may take to come to a line's show: on a loaded machine it reads the words
// well after they were told, so a line told within this keeps its words for it.
constexpr std::chrono::milliseconds lineReadWithin{3000};

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void announce(QWidget* near, const QString& objectName, const QString& words) {
    auto* told = near->findChild<QWidget*>(objectName, Qt::FindDirectChildrenOnly);
    if (told != nullptr && told->property("announced").toString() != words &&
        steadyMs() - told->property("announcedAt").toLongLong() < lineReadWithin.count()) {
        // Words told a moment ago may not have been read yet: they keep their line, and these get
        // one of their own, or a reader coming late to the first show would hear these twice.
        told->setObjectName(objectName + QStringLiteral(".earlier"));
        // Kept past its own putting away, so a reader still coming to its show finds it.
        QTimer::singleShot(3 * lineReadWithin, told, &QObject::deleteLater);
        told = nullptr;
    }
    if (told == nullptr) {
        told = new QWidget(near);
        told->setObjectName(objectName);
        told->setFixedSize(0, 0);
        told->hide();
        accessibleNotice(told, [told] { return told->property("announced").toString(); });
    }
    told->setProperty("announced", words);
    told->setProperty("announcedAt", QVariant::fromValue<qlonglong>(steadyMs()));
    // Showing again is what is heard.
    told->hide();
    told->show();
    // Said once: put away once a reader has come to it, so its place showing again (a page brought
    // back) tells nothing. Not sooner: a reader behind its queue drops a show whose hide has come too.
    // The words stay, for a screen reader that asks for them after the show.
    const int shown = told->property("announcedTimes").toInt() + 1;
    told->setProperty("announcedTimes", shown);
    QTimer::singleShot(lineReadWithin, told, [told, shown] {
        if (told->property("announcedTimes").toInt() == shown) {
            told->hide();
        }
    });
}

void announceOnWindow(QWidget* from, const QString& objectName, const QString& words) {
    if (from != nullptr && !words.isEmpty()) {
        announce(from->window(), objectName, words);
    }
}

void tellChanges(QWidget* view) {
    AccessibleTraits* s = traitsOf(view);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    if (s == nullptr || iface == nullptr) {
        return;
    }
    const QAccessible::State state = iface->state();
    AccessibleTraits::Told now{static_cast<bool>(state.checked),
                               static_cast<bool>(state.selected),
                               static_cast<bool>(state.disabled),
                               !view->isEnabled(),
                               view->isVisible(),
                               std::nullopt,
                               s->notice ? s->notice() : QString()};
    if (QAccessibleValueInterface* v = iface->valueInterface()) {
        now.value = v->currentValue().toDouble();
    }
    const std::optional<AccessibleTraits::Told> before = std::exchange(s->told, now);
    if (!before) {
        // The first reading: nothing was told before it, so nothing changed.
        return;
    }
    QAccessible::State changed;
    // A button's own checked state and a widget's own enabled state Qt tells as they change.
    const bool ownCheck = qobject_cast<QAbstractButton*>(view) != nullptr && !s->isOn;
    changed.checked = before->checked != now.checked && !ownCheck;
    changed.disabled = before->disabled != now.disabled && before->ownDisabled == now.ownDisabled;
    changed.selected = before->selected != now.selected;
    // The bridge tells one state of each event: each its own.
    if (changed.checked) {
        QAccessible::State one;
        one.checked = true;
        QAccessibleStateChangeEvent event(view, one);
        QAccessible::updateAccessibility(&event);
    }
    if (changed.disabled) {
        QAccessible::State one;
        one.disabled = true;
        QAccessibleStateChangeEvent event(view, one);
        QAccessible::updateAccessibility(&event);
    }
    // A radio button's selection is its checked state, told above.
    if (changed.selected && before->checked == now.checked) {
        QAccessibleEvent event(view, QAccessible::Selection);
        QAccessible::updateAccessibility(&event);
    }
    if (now.value && before->value != now.value) {
        QAccessibleValueChangeEvent event(view, *now.value);
        QAccessible::updateAccessibility(&event);
    }
    if (s->notice && now.notice != before->notice && !now.notice.isEmpty() && before->showing &&
        now.showing) {
        // Orca speaks a notification as it shows: new words in a strip already shown show anew.
        QAccessibleEvent event(view, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&event);
    }
}

void adjustable(QWidget* view, AccessibleValue value) {
    AccessibleTraits* s = withRole(view, QAccessible::Slider);
    s->value = std::move(value);
    const auto stepBy = [s](double sign) {
        const AccessibleValue& v = *s->value;
        v.set(std::clamp(v.current() + sign * v.step, v.minimum, v.maximum));
    };
    s->setAction(QAccessibleActionInterface::increaseAction(), [stepBy] { stepBy(1); });
    s->setAction(QAccessibleActionInterface::decreaseAction(), [stepBy] { stepBy(-1); });
}

void addAccessibleAction(QWidget* view, const QString& name, std::function<void()> action) {
    traits(view)->setAction(name, std::move(action));
}

void accessibleMenu(QWidget* view, std::function<void()> show) {
    traits(view)->setAction(QAccessibleActionInterface::showMenuAction(), std::move(show));
}

void accessibleName(QWidget* view, std::function<QString()> name) {
    traits(view)->name = std::move(name);
}

void accessibleEnabled(QWidget* view, std::function<bool()> enabled) {
    traits(view)->enabled = std::move(enabled);
}

void accessibleSelected(QWidget* view, std::function<bool()> selected) {
    traits(view)->selected = std::move(selected);
}

void accessibleShown(QWidget* view, bool shown) {
    installAccessibility();
    if (view->property(unshownProperty).toBool() == !shown) {
        return;
    }
    view->setProperty(unshownProperty, !shown);
    if (view->isVisible()) {
        QAccessibleEvent event(view, shown ? QAccessible::ObjectShow : QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&event);
    }
}

void decorative(QWidget* view) {
    installAccessibility();
    view->setProperty(decorativeProperty, true);
}

void setPlainTip(QWidget* view, const QString& text) {
    // Qt renders a tooltip as rich text when it merely looks like markup: escaped, its tags read as text.
    const QString tip = Qt::mightBeRichText(text)
                            ? QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>")
                            : text;
    if (view->toolTip() != tip) {
        view->setToolTip(tip);
    }
    keepAccessibleDescription(view, text);
}

void keepAccessibleName(QWidget* view, const QString& name) {
    if (view->accessibleName() != name) {
        view->setAccessibleName(name);
    }
}

void keepAccessibleDescription(QWidget* view, const QString& description) {
    if (view->accessibleDescription() != description) {
        view->setAccessibleDescription(description);
    }
}

QString plainWords(const QString& maybeMarkup) {
    QString plain = Qt::mightBeRichText(maybeMarkup)
                        ? QTextDocumentFragment::fromHtml(maybeMarkup).toPlainText()
                        : maybeMarkup;
    plain.replace(QChar::Nbsp, QLatin1Char(' '));
    plain.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return plain.trimmed();
}

QString spokenName(const QWidget* view) {
    if (const QString set = view->accessibleName(); !set.isEmpty()) {
        return set;
    }
    if (const AccessibleTraits* s = traitsOf(view); s != nullptr && s->name) {
        if (QString named = s->name(); !named.isEmpty()) {
            return named;
        }
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(view)) {
        if (QString shown = withoutMnemonic(button->text()).trimmed(); !shown.isEmpty()) {
            return shown;
        }
    }
    if (QString tip = withoutShortcut(plainWords(view->toolTip())); !tip.isEmpty()) {
        return tip;
    }
    return view->accessibleDescription().trimmed();
}

bool hiddenFromAccessibility(const QWidget* view) {
    for (const QWidget* w = view; w != nullptr; w = w->parentWidget()) {
        if (w->property(unshownProperty).toBool()) {
            return true;
        }
        if (w->isWindow()) {
            break;
        }
    }
    return false;
}

} // namespace corvane::app

#pragma once

#include <QAccessible>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <dlfcn.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::app::testing {

// What an assistive technology reads of one element: the row of a view's accessibility table.
struct Reading {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    bool enabled = true;
    bool showing = true;
    bool checkable = false;
    bool checked = false;
    bool selected = false;
    bool focusable = false;
    QStringList actions;
    QString value; // a value interface's current value, as text
};

inline Reading readingOf(QAccessibleInterface* iface) {
    Reading r;
    if (iface == nullptr || !iface->isValid()) {
        return r;
    }
    const QAccessible::State s = iface->state();
    r.role = iface->role();
    r.name = iface->text(QAccessible::Name);
    r.description = iface->text(QAccessible::Description);
    r.enabled = !s.disabled;
    r.showing = !s.invisible;
    r.checkable = s.checkable;
    r.checked = s.checked;
    r.selected = s.selected;
    r.focusable = s.focusable;
    if (QAccessibleActionInterface* a = iface->actionInterface()) {
        r.actions = a->actionNames();
    }
    if (QAccessibleValueInterface* v = iface->valueInterface()) {
        r.value = v->currentValue().toString();
    }
    return r;
}

inline Reading readingOf(QObject* object) {
    return readingOf(QAccessible::queryAccessibleInterface(object));
}

// One accessibility event as it leaves for the bus: what the bridge turns into a signal.
struct Heard {
    QObject* object = nullptr;
    // The object's name when it was heard: the object may be renamed or gone by the time it is read.
    QString name;
    QAccessible::Event type = QAccessible::InvalidEvent;
    QAccessible::State changed; // of a state change
    QVariant value;             // of a value change
    bool notification = false;  // of a show: the element is a notification
    std::string told;           // of a notification's show: its words as it showed

    // "checked of transport.mute", "value of devicemenu.gain.tuner.slider", "show of NoticeStrip"
    std::string words() const {
        const std::string who = object ? name.toStdString() : std::string("?");
        switch (type) {
        case QAccessible::StateChanged:
            return std::string(changed.checked    ? "checked"
                               : changed.disabled ? "enabled"
                                                  : "other state") +
                   " of " + who;
        case QAccessible::ValueChanged:
            return "value of " + who;
        case QAccessible::Selection:
            return "selected of " + who;
        case QAccessible::ObjectShow:
            return "show of " + who;
        case QAccessible::NameChanged:
            return "name of " + who;
        case QAccessible::DescriptionChanged:
            return "description of " + who;
        default:
            return "event " + std::to_string(int(type)) + " of " + who;
        }
    }
};

// Qt hands events on only while a screen reader listens, which the offscreen platform never
// tells it: its listening switch is private API, so it is looked up as Qt's own tests would set it.
inline bool listenOffscreen(bool on) {
    using Accessibility = void* (*)(const void*);
    using SetActive = void (*)(void*, bool);
    auto** integration =
        static_cast<void**>(dlsym(RTLD_DEFAULT, "_ZN22QGuiApplicationPrivate20platform_integrationE"));
    auto accessibility =
        reinterpret_cast<Accessibility>(dlsym(RTLD_DEFAULT, "_ZNK20QPlatformIntegration13accessibilityEv"));
    auto setActive =
        reinterpret_cast<SetActive>(dlsym(RTLD_DEFAULT, "_ZN22QPlatformAccessibility9setActiveEb"));
    if (integration == nullptr || *integration == nullptr || accessibility == nullptr ||
        setActive == nullptr) {
        return false;
    }
    void* platform = accessibility(*integration);
    if (platform == nullptr) {
        return false;
    }
    setActive(platform, on);
    return true;
}

// Hands each accessibility event sent while it lives to `record`, as the bus would get them; one
// at a time, as Qt holds one handler.
class BusListener {
public:
    explicit BusListener(QAccessible::UpdateHandler record) {
        QAccessible::installUpdateHandler(record);
        active_ = listenOffscreen(true);
    }
    ~BusListener() {
        listenOffscreen(false);
        QAccessible::installUpdateHandler(nullptr);
    }
    BusListener(const BusListener&) = delete;
    BusListener& operator=(const BusListener&) = delete;
    // False where the platform could not be made to listen: then nothing is heard.
    bool listening() const { return active_ && QAccessible::isActive(); }

private:
    bool active_ = false;
};

// The events sent while it lives, as the bus would get them: Qt's own and the app's. Events of
// widgets without a name, and of focus and name changes, are left out as no table is about them;
// `words` keeps the Name and Description changes too.
class HeardEvents {
public:
    explicit HeardEvents(bool words = false) : bus_((prepare(words), &record)) {}
    ~HeardEvents() {
        events().clear();
        withWords() = false;
    }
    bool listening() const { return bus_.listening(); }
    HeardEvents(const HeardEvents&) = delete;
    HeardEvents& operator=(const HeardEvents&) = delete;
    void clear() { events().clear(); }
    std::vector<std::string> words() const {
        std::vector<std::string> out;
        for (const Heard& h : events()) {
            out.push_back(h.words());
        }
        return out;
    }
    const std::vector<Heard>& all() const { return events(); }
    // The words of each notification as it showed, read at that moment as a screen reader reads
    // them; only those of the line named `line` where one is given.
    std::vector<std::string> told(const QString& line = {}) const {
        std::vector<std::string> out;
        for (const Heard& h : events()) {
            if (h.type == QAccessible::ObjectShow && h.notification &&
                (line.isEmpty() || h.name == line)) {
                out.push_back(h.told);
            }
        }
        return out;
    }

private:
    static void prepare(bool words) {
        withWords() = words;
        events().clear();
    }
    BusListener bus_;
    static std::vector<Heard>& events() {
        static std::vector<Heard> heard;
        return heard;
    }
    static bool& withWords() {
        static bool words = false;
        return words;
    }
    static void record(QAccessibleEvent* event) {
        QObject* object = event->object();
        if (object == nullptr || object->objectName().isEmpty()) {
            return;
        }
        switch (event->type()) {
        case QAccessible::StateChanged:
        case QAccessible::ValueChanged:
        case QAccessible::Selection:
        case QAccessible::ObjectShow:
            break;
        case QAccessible::NameChanged:
        case QAccessible::DescriptionChanged:
            if (!withWords()) {
                return;
            }
            break;
        default:
            return;
        }
        Heard h;
        h.object = object;
        h.name = object->objectName();
        h.type = event->type();
        if (event->type() == QAccessible::StateChanged) {
            h.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
            if (!h.changed.checked && !h.changed.disabled) {
                return; // the bridge sends none of the rest
            }
        }
        if (event->type() == QAccessible::ValueChanged) {
            h.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
        }
        if (event->type() == QAccessible::ObjectShow) {
            QAccessibleInterface* iface = event->accessibleInterface();
            if (iface != nullptr && iface->isValid() && iface->role() == QAccessible::Notification) {
                h.notification = true;
                h.told = iface->text(QAccessible::Name).toStdString();
            }
        }
        events().push_back(h);
    }
};

inline std::ostream& operator<<(std::ostream& out, const Reading& r) {
    return out << "role " << int(r.role) << ", name \"" << r.name.toStdString() << "\", description \""
               << r.description.toStdString() << "\", " << (r.enabled ? "enabled" : "disabled") << ", "
               << (r.showing ? "showing" : "hidden")
               << (r.checkable ? (r.checked ? ", checked" : ", unchecked") : "")
               << (r.selected ? ", selected" : "") << ", actions [" << r.actions.join(",").toStdString()
               << "]" << (r.value.isEmpty() ? "" : ", value " + r.value.toStdString());
}

// Whether a text reads in one attribute run, all of it, from every offset: Orca reads a text run by
// run, and a shorter run loses what lies past it.
inline bool readsInOneRun(QAccessibleTextInterface* text) {
    const int n = text->characterCount();
    for (int at = 0; at <= n; ++at) {
        int start = -1;
        int end = -1;
        text->attributes(at, &start, &end);
        if (start != 0 || end != n) {
            return false;
        }
    }
    return true;
}

// Runs one action of the element as an assistive technology would; false when the element does not
// list it.
inline bool act(QObject* object, const QString& action) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    QAccessibleActionInterface* a = iface ? iface->actionInterface() : nullptr;
    if (a == nullptr || !a->actionNames().contains(action)) {
        return false;
    }
    a->doAction(action);
    return true;
}

inline bool interactive(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ListItem:
        return true;
    default:
        return false;
    }
}

// Words that read as an identifier: "sidebar.band.2m", "toolbar.device".
inline bool looksLikeIdentifier(const QString& name, const QSet<QString>& objectNames) {
    static const QRegularExpression dotted(QStringLiteral("^[A-Za-z][A-Za-z0-9_-]*(\\.[A-Za-z0-9_-]+)+$"));
    return objectNames.contains(name) || dotted.match(name).hasMatch();
}

// What rich text leaves behind: its wrappers, breaks and escapes. A name a person typed with angle
// brackets in it ("<b>Tower</b>") is words and reads as it stands.
inline bool holdsMarkup(const QString& text) {
    static const QRegularExpression tag(
        QStringLiteral("<\\s*/"
                       "?\\s*(qt|p|br|html|body|span|div|nobr|table|tr|td|ul|ol|li|font)\\b[^>]*>|&(nbsp|lt|"
                       "gt|amp|quot|#[0-9]+);"),
        QRegularExpression::CaseInsensitiveOption);
    return tag.match(text).hasMatch();
}

// What a screen reader would stumble on below root: each showing, enabled element with an interactive
// role whose Name is empty or spells an identifier, a Description with markup, or a control with no
// action to work it. One line each, naming the widget.
inline std::vector<std::string> accessibilityProblems(QWidget* root) {
    QSet<QString> objectNames;
    for (QObject* o : root->findChildren<QObject*>()) {
        if (!o->objectName().isEmpty()) {
            objectNames.insert(o->objectName());
        }
    }
    std::vector<std::string> problems;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* iface, int depth) {
        if (iface == nullptr || !iface->isValid() || depth > 64) {
            return;
        }
        const Reading r = readingOf(iface);
        QObject* o = iface->object();
        const std::string who =
            (o && !o->objectName().isEmpty() ? o->objectName() : QStringLiteral("(unnamed)")).toStdString() +
            (o ? std::string(" ") + o->metaObject()->className() : std::string());
        if (r.showing) {
            if (!r.name.isEmpty() && looksLikeIdentifier(r.name, objectNames)) {
                problems.push_back(who + ": Name spells an identifier: \"" + r.name.toStdString() + "\"");
            }
            if (holdsMarkup(r.description)) {
                problems.push_back(who + ": Description holds markup: \"" + r.description.toStdString() +
                                   "\"");
            }
            if (r.enabled && interactive(r.role)) {
                if (r.name.trimmed().isEmpty()) {
                    problems.push_back(who + ": no Name");
                }
                const bool worksByText = r.role == QAccessible::EditableText ||
                                         r.role == QAccessible::ComboBox || r.role == QAccessible::SpinBox ||
                                         r.role == QAccessible::ListItem;
                if (!worksByText && r.actions.isEmpty() && iface->valueInterface() == nullptr) {
                    problems.push_back(who + ": no action");
                }
            }
        }
        if (!r.showing) {
            return;
        }
        for (int i = 0; i < iface->childCount(); ++i) {
            walk(iface->child(i), depth + 1);
        }
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    return problems;
}

} // namespace corvane::app::testing

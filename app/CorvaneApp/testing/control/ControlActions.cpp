/*
 * Carries out single test commands on the live widgets and returns a Done whose error is empty on
 * success. Commands aimed at a widget go through element() or landing(), which turn an object name
 * or a point into a visible widget or an error text, and then act through Qt's own calls or QTest
 * events. Key commands choose a window with keyWindow() and send through deliver(), which
 * translates the chord into Qt's key, modifiers and text. Reading a menu or a tree changes
 * nothing, and no state is kept here between calls.
 */
#include "testing/control/ControlActions.hpp"

#include "Shell/CorvaneApp.hpp"
#include "Shell/MainWindow.hpp"
#include "testing/control/ControlState.hpp"

#include "CorvaneClient/Text/Graphemes.hpp"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <cmath>

namespace corvane::app {

namespace {

using Command = ControlCommand;
using Done = ControlActions::Done;

std::string text(const QString& s) {
    return s.toStdString();
}

// Strips the mnemonic marks, so a button or menu text of "&Open" compares equal to "Open".
QString plainTitle(QString title) {
    return title.remove(QLatin1Char('&')).trimmed();
}

// Visible widgets of that objectName in every open window: the main window first.
std::vector<QWidget*> named(CorvaneApp& app, const QString& id) {
    std::vector<QWidget*> out;
    const auto take = [&](QWidget* top) {
        if (top->objectName() == id && top->isVisible()) {
            out.push_back(top);
        }
        for (QWidget* w : top->findChildren<QWidget*>(id)) {
            if (w->isVisible()) {
                out.push_back(w);
            }
        }
    };
    take(&app.window());
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != &app.window() && top->isVisible()) {
            take(top);
        }
    }
    return out;
}

// A null widget means the lookup failed and error says why; callers test the pointer, not the
// text.
struct Found {
    QWidget* widget = nullptr;
    std::string error;
};

// The name has to match exactly one visible widget. None and several are both errors, so a command
// is not applied to whichever widget happened to come first.
Found element(CorvaneApp& app, const std::string& identifier) {
    const auto all = named(app, QString::fromStdString(identifier));
    if (all.empty()) {
        return {nullptr, "no element " + identifier + " is on screen"};
    }
    if (all.size() > 1) {
        return {nullptr, std::to_string(all.size()) + " elements are called " + identifier};
    }
    return {all.front(), {}};
}

// Where a pointer command lands: the widget under the point and the point in its coordinates.
struct Landing {
    QWidget* widget = nullptr;
    QPoint local;
    std::string error;
};

Landing landing(CorvaneApp& app, const Command::PointTarget& target) {
    QWidget& window = app.window();
    if (const auto* id = std::get_if<std::string>(&target)) {
        const Found f = element(app, *id);
        if (f.widget == nullptr) {
            return {nullptr, {}, f.error};
        }
        // A named target is hit at its centre, already in the widget's own coordinates.
        return {f.widget, f.widget->rect().center(), {}};
    }
    const auto& p = std::get<Command::Point>(target);
    // In logical pixels from the window's top-left; outside it nothing is hit.
    const QPoint at(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
    // Floor, not a plain cast, keeps points just outside from slipping in: x = -0.4 becomes -1 and
    // is refused, where a cast would give 0 and hit the left edge. In a window 800 wide the
    // accepted columns are 0 to 799.
    if (!window.rect().contains(at)) {
        return {nullptr,
                {},
                "the point " + std::to_string(at.x()) + "," + std::to_string(at.y()) +
                    " is outside the window"};
    }
    // childAt gives null where no child covers the point, so bare window area is hit as the window
    // itself. The event needs coordinates of the widget it goes to, hence the mapFrom.
    QWidget* under = window.childAt(at);
    if (under == nullptr) {
        under = &window;
    }
    return {under, under->mapFrom(&window, at), {}};
}

// The window that takes keys: a modal dialog, else the focused window, else the main window.
QWindow* keyWindow(CorvaneApp& app) {
    QWidget* top = QApplication::activeModalWidget();
    if (top == nullptr) {
        top = QApplication::activeWindow();
    }
    if (top == nullptr) {
        top = &app.window();
    }
    // windowHandle() is null while the widget has no native window; key() and type() turn that
    // into an error.
    return top->window()->windowHandle();
}

Qt::Key qtKey(const KeyChord& chord) {
    using N = KeyChord::Named;
    if (const auto* named = std::get_if<N>(&chord.key)) {
        switch (*named) {
        case N::return_:
            return Qt::Key_Return;
        case N::escape:
            return Qt::Key_Escape;
        case N::tab:
            // Qt reports Shift+Tab as Key_Backtab, and backward focus movement depends on that
            // key.
            return chord.modifiers.count(KeyChord::Modifier::shift) ? Qt::Key_Backtab : Qt::Key_Tab;
        case N::space:
            return Qt::Key_Space;
        case N::delete_:
            // The chord's delete_ is the key that erases backwards, so it maps to Backspace;
            // forwardDelete is Qt's Key_Delete.
            return Qt::Key_Backspace;
        case N::forwardDelete:
            return Qt::Key_Delete;
        case N::up:
            return Qt::Key_Up;
        case N::down:
            return Qt::Key_Down;
        case N::left:
            return Qt::Key_Left;
        case N::right:
            return Qt::Key_Right;
        case N::home:
            return Qt::Key_Home;
        case N::end:
            return Qt::Key_End;
        case N::pageUp:
            return Qt::Key_PageUp;
        case N::pageDown:
            return Qt::Key_PageDown;
        }
    }
    // Qt names a printable key by the code of its upper-case character.
    const QString character = QString::fromStdString(std::get<KeyChord::Character>(chord.key).text);
    // "a" becomes "A", code 0x41, which is Qt::Key_A. A character whose upper case needs more than
    // one UTF-16 unit, such as "ß" turning into "SS", gets Key_unknown; its text still reaches the
    // widget, because typed() works it out separately.
    const QString upper = character.toUpper();
    if (upper.size() == 1) {
        return static_cast<Qt::Key>(upper.at(0).unicode());
    }
    return Qt::Key_unknown;
}

// Command and control share one Qt modifier, so a chord holding both gives the same result as a
// chord holding either.
Qt::KeyboardModifiers qtModifiers(const KeyChord& chord) {
    Qt::KeyboardModifiers out;
    for (const KeyChord::Modifier m : chord.modifiers) {
        switch (m) {
        // The Linux shortcut key for both: Super belongs to the desktop.
        case KeyChord::Modifier::command:
        case KeyChord::Modifier::control:
            out |= Qt::ControlModifier;
            break;
        case KeyChord::Modifier::shift:
            out |= Qt::ShiftModifier;
            break;
        case KeyChord::Modifier::option:
            out |= Qt::AltModifier;
            break;
        }
    }
    return out;
}

// What the key types: nothing while Ctrl or Alt is held, else its characters (upper case with shift).
QString typed(const KeyChord& chord, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier)) {
        return {};
    }
    if (const auto* named = std::get_if<KeyChord::Named>(&chord.key)) {
        // A named key types its character only when the code is below 0xF700; from there up the
        // event carries no text and the key code alone tells what was pressed.
        const char32_t c = KeyChord::characterOf(*named);
        return c < 0xF700 ? QString(QChar(static_cast<char16_t>(c))) : QString();
    }
    QString s = QString::fromStdString(chord.characters());
    return modifiers & Qt::ShiftModifier ? s.toUpper() : s;
}

// Press and release through the window system's path: the shortcut override first, then the key.
void deliver(QWindow* window, const KeyChord& chord) {
    const Qt::KeyboardModifiers modifiers = qtModifiers(chord);
    const Qt::Key key = qtKey(chord);
    const QString chars = typed(chord, modifiers);
    QTest::sendKeyEvent(QTest::Press, window, key, chars, modifiers);
    QTest::sendKeyEvent(QTest::Release, window, key, chars, modifiers);
}

// Gives positions relative to the widget's window, not its parent: a button at 10,5 inside a panel
// at 100,40 is reported at 110,45. The window itself is reported at 0,0 rather than at its place
// on the desktop.
JSONValue rectOf(QWidget* w) {
    QWidget* top = w->window();
    const QPoint at = w == top ? QPoint(0, 0) : w->mapTo(top, QPoint(0, 0));
    return JSONValue::object({{"x", at.x()}, {"y", at.y()}, {"width", w->width()}, {"height", w->height()}});
}

// Walks the widget's children recursively. Layouts and other objects that are not widgets are left
// out, and so are child windows such as dialogs, which are not part of this window's surface.
// Hidden widgets stay in, marked by "visible".
JSONValue treeOf(QWidget* w) {
    std::vector<JSONValue> children;
    for (QObject* child : w->children()) {
        if (auto* c = qobject_cast<QWidget*>(child); c != nullptr && !c->isWindow()) {
            children.push_back(treeOf(c));
        }
    }
    return JSONValue::object({{"id", text(w->objectName())},
                              {"class", std::string(w->metaObject()->className())},
                              {"text", ControlState::textOf(w)},
                              {"enabled", w->isEnabled()},
                              {"visible", w->isVisible()},
                              {"focused", w->hasFocus()},
                              {"rect", rectOf(w)},
                              {"children", JSONValue::array(std::move(children))}});
}

} // namespace

// Popover and sheet are whatever popup or modal widget Qt holds active at this moment, so the
// result can change between two calls and should not be kept.
QWidget* ControlActions::windowOf(CorvaneApp& app, Command::TreeWindow window) {
    switch (window) {
    case Command::TreeWindow::main:
        return &app.window();
    case Command::TreeWindow::settings:
        return ControlState::settingsWindow();
    case Command::TreeWindow::popover:
        return QApplication::activePopupWidget();
    case Command::TreeWindow::sheet:
        return QApplication::activeModalWidget();
    }
    return nullptr;
}

std::string ControlActions::notOpen(Command::TreeWindow window) {
    return "no " + std::string(Command::rawText(window)) + " window is open";
}

Done ControlActions::press(CorvaneApp& app, const std::string& identifier) {
    const Found f = element(app, identifier);
    if (f.widget == nullptr) {
        return {f.error, {}};
    }
    // click() on a disabled button does nothing, so without this check the command would be
    // answered as carried out.
    if (!f.widget->isEnabled()) {
        return {identifier + " is disabled", {}};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(f.widget)) {
        button->click();
        return {};
    }
    // A widget that is not a button gets a left click at its centre instead; click() looks the
    // name up again.
    return click(app, identifier, false);
}

// Moves by one step of the widget's own size: a spin box whose single step is 5 goes from 10 to
// 15. Anything that is neither a spin box nor a slider gets an Up or Down key instead.
Done ControlActions::adjust(CorvaneApp& app, const std::string& identifier, bool up) {
    const Found f = element(app, identifier);
    if (f.widget == nullptr) {
        return {f.error, {}};
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(f.widget)) {
        spin->stepBy(up ? 1 : -1);
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(f.widget)) {
        slider->triggerAction(up ? QAbstractSlider::SliderSingleStepAdd
                                 : QAbstractSlider::SliderSingleStepSub);
    } else {
        // The key event is sent to the window, which passes it to its focus widget, so the focus
        // has to be set first.
        f.widget->setFocus(Qt::OtherFocusReason);
        deliver(f.widget->window()->windowHandle(),
                KeyChord({}, up ? KeyChord::Named::up : KeyChord::Named::down));
    }
    return {};
}

Done ControlActions::pick(CorvaneApp& app, const std::string& identifier, const std::string& item) {
    const Found f = element(app, identifier);
    if (f.widget == nullptr) {
        return {f.error, {}};
    }
    const QString wanted = QString::fromStdString(item);
    if (auto* combo = qobject_cast<QComboBox*>(f.widget)) {
        // findText with its default flags wants the whole text in the same case, and gives -1 when
        // no item has it.
        const int index = combo->findText(wanted);
        if (index < 0) {
            return {identifier + " has no item " + item, {}};
        }
        combo->setCurrentIndex(index);
        // As a person's pick: the views listen for activated, not for index changes.
        Q_EMIT combo->activated(index);
        return {};
    }
    // Not a combo box, so the item is a button inside the element. Exclusive button groups are
    // searched first; a group that allows several checked buttons is not a choice of one and is
    // passed over.
    for (QButtonGroup* group : f.widget->findChildren<QButtonGroup*>()) {
        if (!group->exclusive()) {
            continue;
        }
        for (QAbstractButton* b : group->buttons()) {
            if (plainTitle(b->text()) == wanted) {
                b->click();
                return {};
            }
        }
    }
    // Radio buttons are autoExclusive by default and need no QButtonGroup, so they are found by
    // this second search.
    for (QAbstractButton* b : f.widget->findChildren<QAbstractButton*>()) {
        if (b->autoExclusive() && plainTitle(b->text()) == wanted) {
            b->click();
            return {};
        }
    }
    return {identifier + " has no item " + item, {}};
}

Done ControlActions::hover(CorvaneApp& app, const Command::PointTarget& target) {
    const Landing at = landing(app, target);
    if (at.widget == nullptr) {
        return {at.error, {}};
    }
    QTest::mouseMove(at.widget, at.local);
    return {};
}

Done ControlActions::click(CorvaneApp& app, const Command::PointTarget& target, bool right) {
    const Landing at = landing(app, target);
    if (at.widget == nullptr) {
        return {at.error, {}};
    }
    // The click may run a handler that deletes the widget. QPointer then turns null and the
    // context-menu event is left out.
    QPointer<QWidget> widget(at.widget);
    QTest::mouseClick(at.widget, right ? Qt::RightButton : Qt::LeftButton, {}, at.local);
    if (right && widget) {
        // The window system follows a right click with a context-menu request.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at.local, widget->mapToGlobal(at.local));
        QApplication::sendEvent(widget, &menu);
    }
    return {};
}

// Presses at the target, moves in eight steps and releases at the full distance. The points stay
// in the coordinates of the widget first pressed, even when they pass its edge.
Done ControlActions::drag(CorvaneApp& app, const Command::PointTarget& target, double dx, double dy) {
    const Landing at = landing(app, target);
    if (at.widget == nullptr) {
        return {at.error, {}};
    }
    QPointer<QWidget> widget(at.widget);
    QTest::mousePress(at.widget, Qt::LeftButton, {}, at.local);
    constexpr int steps = 8;
    // Each point is worked out from the start, so rounding does not add up: dx = 100 gives 13, 25,
    // 38 and so on to exactly 100. The loop ends early if a handler deletes the widget, and then
    // no release is sent.
    for (int i = 1; i <= steps && widget; ++i) {
        const QPoint p = at.local + QPoint(static_cast<int>(std::lround(dx * i / steps)),
                                           static_cast<int>(std::lround(dy * i / steps)));
        QTest::mouseMove(widget, p);
    }
    if (widget) {
        QTest::mouseRelease(widget, Qt::LeftButton, {},
                            at.local +
                                QPoint(static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy))));
    }
    return {};
}

// Success means the key was delivered, not that a shortcut or widget acted on it.
Done ControlActions::key(CorvaneApp& app, const KeyChord& chord) {
    QWindow* window = keyWindow(app);
    if (window == nullptr) {
        return {"no window takes keys", {}};
    }
    deliver(window, chord);
    return {};
}

Done ControlActions::type(CorvaneApp& app, const std::string& text) {
    QWindow* window = keyWindow(app);
    if (window == nullptr) {
        return {"no window takes keys", {}};
    }
    // Splitting by grapheme keeps a letter and its combining accent in a single key event. Empty
    // text sends nothing and succeeds, provided there is a window.
    for (const std::string& g : graphemes(text)) {
        deliver(window, KeyChord::typing(g));
    }
    return {};
}

// Follows a path such as "File > Export > PDF" one title at a time through the menus' actions,
// without opening them. A title that is not found, or a middle one without a submenu, gives the
// same error with the whole path in it.
Done ControlActions::menu(CorvaneApp& app, const std::string& path, bool read) {
    QMenuBar* bar = app.window().menuBar();
    QList<QAction*> level = bar->actions();
    QAction* found = nullptr;
    // split() gives at least one part even for an empty path, so found is set once the loop has
    // ended without an error.
    const QStringList titles = QString::fromStdString(path).split(QLatin1Char('>'));
    for (int i = 0; i < titles.size(); ++i) {
        const QString title = titles[i].trimmed();
        found = nullptr;
        for (QAction* a : level) {
            if (!a->isSeparator() && plainTitle(a->text()) == title) {
                found = a;
                break;
            }
        }
        if (found == nullptr) {
            return {"no menu item " + path, {}};
        }
        if (i + 1 < titles.size()) {
            if (found->menu() == nullptr) {
                return {"no menu item " + path, {}};
            }
            level = found->menu()->actions();
        }
    }
    // Reading comes before the checks below, so a disabled item or a whole submenu can be
    // described too. Only the submenu's direct entries are listed, without separators.
    if (read) {
        std::vector<JSONValue> items;
        if (found->menu() != nullptr) {
            for (QAction* a : found->menu()->actions()) {
                if (!a->isSeparator()) {
                    items.emplace_back(text(plainTitle(a->text())));
                }
            }
        }
        return {{},
                JSONValue::object({{"title", text(plainTitle(found->text()))},
                                   {"enabled", found->isEnabled()},
                                   {"checked", found->isChecked()},
                                   {"shortcut", text(found->shortcut().toString(QKeySequence::PortableText))},
                                   {"items", JSONValue::array(std::move(items))}})};
    }
    // Refused here so that an item a person could not choose is not answered as carried out.
    if (!found->isEnabled()) {
        return {"menu item " + path + " is disabled", {}};
    }
    if (found->menu() != nullptr) {
        return {"menu item " + path + " is a menu, not an item", {}};
    }
    found->trigger();
    return {};
}

Done ControlActions::tree(CorvaneApp& app, Command::TreeWindow window) {
    QWidget* w = windowOf(app, window);
    if (w == nullptr) {
        return {notOpen(window), {}};
    }
    return {{}, treeOf(w)};
}

} // namespace corvane::app

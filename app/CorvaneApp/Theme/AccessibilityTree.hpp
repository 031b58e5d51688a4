#pragma once

#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class QWidget;

namespace corvane::app {

// What a new control needs, so that a person using Orca by keys alone meets it as the mouse does:
// 1. Focus: a Tab stop (Qt::StrongFocus, or Qt::TabFocus for a painted one) in the order it is
//    drawn; the focus stays where the person left it, and goes to the nearest neighbour only when
//    its control goes away. The focus ring (FocusRing.hpp) follows by itself.
// 2. Role: Qt's own widget where one fits (QPushButton, QCheckBox, QLineEdit, QListView...);
//    a painted one takes its role here: pressable, toggleable (a state in its words is a check box),
//    adjustable, accessibleSegment, plainLabel, identifiedGroup.
// 3. Words: a Name in words (setAccessibleName, keepAccessibleName, accessibleName), never an
//    identifier; a Description by setPlainTip. Identifiers are objectNames, for tests.
// 4. Changes: a state or value the view draws itself is told by tellChanges when it changes, and
//    only then (keep* and setPlainTip send nothing when the words are the same); at most 25 events
//    for one key, none at idle.
// 5. Keys: Space and Return press, the arrows step (FocusedKeys.hpp); a key of the control's own
//    is accepted in its ShortcutOverride so the window's shortcut does not take it.
// 6. Results: what an action did, where no focused control carries it, is told by announce (the
//    radio place's notice strip draws it there): success or failure, in the words the screen shows.
// 7. Its menu: a right-click menu is declared by accessibleMenu or Qt's context menu policy, so
//    Shift+F10 and the Menu key open it; a menu opened by the keys opens on its first enabled item.
// The layer's rules for Qt's own widgets need nothing of a view: a text field reads its text in one
// attribute run, is selected whole when Tab reaches it, and in a password echo mode tells the bus
// nothing of what is typed (FieldAccessible.hpp).

// The one place a painted control tells assistive technologies what it is. Every call here names the
// handler its click runs, so an accessibility press, toggle or step does exactly what the mouse does.
// Identifiers stay objectNames: read by tests in process, never spoken.
//
// What every element of the app reports (`spokenName`, `plainDescription`):
// - a Name in words: the accessible name set on the widget, else what a caller's name gives, else the
//   words a button shows, else its tooltip as plain text without a trailing shortcut, never an
//   identifier;
// - a Description in plain text: the accessible description, else the tooltip without its markup;
// - enabled, showing, checked and selected states as the mouse meets them;
// - actions only while enabled and showing.

// Installs the app's accessibility interfaces and its focused-key rule (FocusedKeys.hpp) once per
// program; every call below does it too.
void installAccessibility();

// The view one accessibility element that contains its children (the Grouping role), named id. A group
// has no spoken name unless words are given.
void identifiedGroup(QWidget* view, const QString& id, const QString& words = {});
// A top-level window built on a plain widget: the Dialog role, named by its window title.
void accessibleWindow(QWidget* window);
// A clickable row as one element with the Button role, whose press runs the row's own action
// (the same one its click runs). Its Name is its accessible name, else its description.
void pressableGroup(QWidget* view, const QString& id, std::function<void()> press);
// A painted button: the Button role and a press that runs what the click runs.
void pressable(QWidget* view, std::function<void()> press);
// A view that only says something (the StaticText role, its Name as spokenName reads it): no
// action, whatever role and actions it held before, as a pooled row that showed a button.
void plainLabel(QWidget* view);
// A painted switch: the check box role (or `toggleRole`), checkable, its checked state read from
// `isOn`, and a Toggle and a Press that both run `flip`, the click's own handler.
void toggleable(QWidget* view, std::function<bool()> isOn, std::function<void()> flip);
// A button drawn as a switch: the check box role, checked as the button is, or as `isOn` says where
// the view holds the position (then told by tellChanges). Press and Toggle both click it.
void accessibleSwitch(QAbstractButton* button, std::function<bool()> isOn = {});
// One segment of an exclusive choice: the radio button role, checked and selected on the current
// one. The choice's title is the words of the group that holds its segments.
void accessibleSegment(QAbstractButton* button);
// A line of words that shows when something happened (the notice strip): the notification role,
// named by `words`, which Orca speaks as it shows. New words while it shows are told by tellChanges.
void accessibleNotice(QWidget* view, std::function<QString()> words);
// Words a sighted person reads from a change the focused control does not carry (a rate picked in a
// closed list, a part that starts to play): told as a notification named `words` that shows at once
// in `near` (a line of its own, `objectName`, seen by assistive technologies only) and is put away on
// the next turn, so `near` showing again tells nothing. The same words again are told again.
void announce(QWidget* near, const QString& objectName, const QString& words);
// Tells assistive technologies what changed since the last call: a checked, selected or enabled state
// the view draws itself, a value, a notice's words; Qt tells a button's own checked state and a
// widget's own enabled state by itself. The first call only takes note. Called by a view when what
// it shows changes, never for a value that changes many times a second.
void tellChanges(QWidget* view);
// A painted slider: an adjustable element with a numeric value, Increase and Decrease that each step
// once, and its words (the value as the view says it) in the Description.
struct AccessibleValue {
    std::function<double()> current;
    std::function<void(double)> set; // what a release at that value does
    double minimum = 0;
    double maximum = 1;
    double step = 0.1;
    std::function<QString()> words; // optional
};
void adjustable(QWidget* view, AccessibleValue value);
// A named action beside the press ("Step up finely"); an empty `action` takes it away.
void addAccessibleAction(QWidget* view, const QString& name, std::function<void()> action);
// The right-click menu of a view as its ShowMenu action; an empty `show` takes the action away.
void accessibleMenu(QWidget* view, std::function<void()> show);
// Where a painted control draws a state the widget does not hold.
void accessibleName(QWidget* view, std::function<QString()> name);
void accessibleEnabled(QWidget* view, std::function<bool()> enabled);
void accessibleSelected(QWidget* view, std::function<bool()> selected);
// A view that draws nothing, or is faded out, is not there for assistive technologies; its parts
// neither. `shown` false hides it and every widget inside it from them, and they run no action.
void accessibleShown(QWidget* view, bool shown);
// Keeps a purely decorative widget out of what assistive technologies read: it reports no role and
// stays invisible to them. Call it before anything asks for the widget's accessible interface.
void decorative(QWidget* view);

// A tooltip and its plain-text Description in one call: outside text is never read as markup. Sets
// nothing when both already say it, so a refresh may call it every time.
void setPlainTip(QWidget* view, const QString& text);
// A Name or a Description a refresh sets: set only when it differs. Qt tells the bus of every set,
// same words or not, and a screen reader flooded with them drops what it would have said.
void keepAccessibleName(QWidget* view, const QString& name);
void keepAccessibleDescription(QWidget* view, const QString& description);

// The rule every element's Name and Description follow, for the layer's own interfaces and for tests.
QString spokenName(const QWidget* view);
QString plainWords(const QString& maybeMarkup);
// Whether the view, or a view above it, was hidden from assistive technologies by accessibleShown.
bool hiddenFromAccessibility(const QWidget* view);

} // namespace corvane::app

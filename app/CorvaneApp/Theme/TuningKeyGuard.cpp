/*
 * Filters a line edit's key events: each key and its modifiers are translated for
 * KeyGuard::decide, whose outcome leaves the key to the field, claims it from shortcuts or moves
 * the picker.
 */
#include "Theme/TuningKeyGuard.hpp"

#include "CorvaneClient/Readings/KeyGuard.hpp"

#include <QKeyEvent>
#include <QLineEdit>

namespace corvane::app {

namespace {

KeyGuard::Key keyOf(int key) {
    switch (key) {
    case Qt::Key_Up:
        return KeyGuard::Key::up;
    case Qt::Key_Down:
        return KeyGuard::Key::down;
    case Qt::Key_Left:
        return KeyGuard::Key::left;
    case Qt::Key_Right:
        return KeyGuard::Key::right;
    case Qt::Key_Space:
        return KeyGuard::Key::space;
    default:
        return KeyGuard::Key::other;
    }
}

KeyGuard::Modifiers modifiersOf(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
            m.testFlag(Qt::MetaModifier)};
}

} // namespace

// The field is also the QObject parent, so the guard is deleted with it.
TuningKeyGuard::TuningKeyGuard(QLineEdit* field, bool pickerKeys, Move move)
    : QObject(field), pickerKeys_(pickerKeys), move_(std::move(move)) {
    field->installEventFilter(this);
}

bool TuningKeyGuard::eventFilter(QObject*, QEvent* e) {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(e);
    const auto outcome = KeyGuard::decide(keyOf(key->key()), modifiersOf(key->modifiers()), pickerKeys_);
    // Qt offers a key as ShortcutOverride before KeyPress; accepting the offer has it delivered as
    // an ordinary press instead of firing a shortcut.
    if (outcome == KeyGuard::Outcome::field && e->type() == QEvent::ShortcutOverride) {
        // The line edit keeps the key from the window's shortcuts.
        e->accept();
        return false;
    }
    if (outcome != KeyGuard::Outcome::pickerUp && outcome != KeyGuard::Outcome::pickerDown) {
        return false;
    }
    // One press brings both events, so moving on KeyPress alone keeps it to one step: +1 down, -1
    // up.
    if (e->type() == QEvent::KeyPress && move_) {
        move_(outcome == KeyGuard::Outcome::pickerDown ? +1 : -1);
    }
    e->accept();
    // True stops the press before the line edit sees it.
    return e->type() == QEvent::KeyPress;
}

} // namespace corvane::app

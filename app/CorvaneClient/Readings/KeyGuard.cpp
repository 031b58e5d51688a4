/*
 * Sorts a key press by its modifiers first and its key second, so Control+Left passes although a
 * bare Left stays with the field.
 */
#include "CorvaneClient/Readings/KeyGuard.hpp"

namespace corvane::app {

KeyGuard::Outcome KeyGuard::decide(Key key, Modifiers m, bool pickerKeys) {
    if (m.control || m.alt || m.meta) {
        return Outcome::pass;
    }
    switch (key) {
    case Key::up:
        // Shift+Up passes even with picker keys on.
        return pickerKeys && !m.shift ? Outcome::pickerUp : Outcome::pass;
    case Key::down:
        return pickerKeys && !m.shift ? Outcome::pickerDown : Outcome::pass;
    case Key::left:
    case Key::right:
    case Key::space:
        return Outcome::field;
    case Key::other:
        break;
    }
    return Outcome::pass;
}

} // namespace corvane::app

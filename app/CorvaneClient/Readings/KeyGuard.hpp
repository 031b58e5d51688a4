#pragma once

namespace corvane::app {

// What a key pressed in a guarded text field does. The field keeps Space and the left and right
// arrows (Shift extends the selection) from the window's shortcuts; with picker keys the bare up
// and down arrows move the picker's highlight instead; every key with Control, Alt or Meta, and
// every other key, goes its usual way.
struct KeyGuard {
    enum class Key { up, down, left, right, space, other };
    struct Modifiers {
        bool shift = false;
        bool control = false;
        bool alt = false;
        bool meta = false;
    };
    enum class Outcome { pass, field, pickerUp, pickerDown };

    static Outcome decide(Key key, Modifiers modifiers, bool pickerKeys);
};

} // namespace corvane::app

#pragma once

namespace corvane::app {

// A menu opened by Alt and a letter stays open when that Alt's own press reaches it late. With a
// screen reader on the bus, Qt holds each key until the reader has seen it and then delivers it again,
// while a shortcut acts on arrival: on a busy machine Alt+F opens the File menu before Alt itself is
// delivered, and a menu closes on an Alt press. Such a menu ignores Alt presses until the Alt held at
// its opening is let go. Installed once per program (installAccessibility).
void installMenuHeldAlt();

} // namespace corvane::app

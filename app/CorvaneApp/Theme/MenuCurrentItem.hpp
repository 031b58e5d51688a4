#pragma once

namespace corvane::app {

// A menu opened by the keyboard (Shift+F10, Space on a menu button, a popup from a key) opens with its
// first enabled item current, as Qt's menu bar does, so a screen reader speaks where the person is at
// once; one opened by the mouse opens with none. Installed once per program (installAccessibility).
void installMenuCurrentItem();

} // namespace corvane::app

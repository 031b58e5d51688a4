#pragma once

#include <cstddef>
#include <optional>
#include <vector>

class QWidget;

namespace corvane::app {

// The stop Tab (next) or Shift+Tab goes to from `from` among a window's stops in their order,
// round at the ends; from a widget that is none of them, the first or the last. Never empty stops.
QWidget* stopAfter(const std::vector<QWidget*>& stops, const QWidget* from, bool next);

// Where a part of the window reads among its parts: Tab takes the parts in this order whatever order
// they were made in, and within a part Qt's own order. A view declares itself once it is made;
// parts inside a declared part are parts of their own.
enum class TabPart : int {
    placeSwitch,
    deviceChip,
    inspectorToggle,
    assistantToggle,
    toolbar,
    updateStrip,
    radioSidebar,
    radioRail,
    radioCanvas,
    radioInspector,
    radioTransport,
    radio,
    librarySidebar,
    libraryPage,
    libraryInspector,
    libraryPlayer,
    library,
    assistant,
};
void declareTabPart(QWidget* part, TabPart order);
// The declared part nearest `w` (itself or an ancestor) below `top`; none when no part holds it.
std::optional<TabPart> tabPartOf(const QWidget* w, const QWidget* top);

// The control that takes the focus when `gone` (a stop hidden or disabled) goes: its nearest
// neighbour after it, else before it, within its own part; none when its part has no other stop.
QWidget* neighbourWhenGone(const std::vector<QWidget*>& stops, const std::vector<std::size_t>& parts,
                           const QWidget* gone);

} // namespace corvane::app

#pragma once

#include <optional>

class QWidget;

namespace corvane::app {

// Where a part of the window reads among its parts: Tab takes the parts in this order whatever order
// they were made in, and within a part Qt's own order. A view declares itself where it is made;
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

} // namespace corvane::app

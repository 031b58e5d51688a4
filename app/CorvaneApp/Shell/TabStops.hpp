#pragma once

#include <cstddef>
#include <vector>

class QWidget;

namespace corvane::app {

// The stop Tab (next) or Shift+Tab goes to from `from` among a window's stops in their order,
// round at the ends; from a widget that is none of them, the first or the last. Never empty stops.
QWidget* stopAfter(const std::vector<QWidget*>& stops, const QWidget* from, bool next);

// The control that takes the focus when `gone` (a stop hidden or disabled) goes: its nearest
// neighbour after it, else before it, within its own part; none when its part has no other stop.
QWidget* neighbourWhenGone(const std::vector<QWidget*>& stops, const std::vector<std::size_t>& parts,
                           const QWidget* gone);

} // namespace corvane::app

#pragma once

#include <vector>

class QWidget;

namespace corvane::app {

// The stop Tab (next) or Shift+Tab goes to from `from` among a window's stops in their order,
// round at the ends; from a widget that is none of them, the first or the last. Never empty stops.
QWidget* stopAfter(const std::vector<QWidget*>& stops, const QWidget* from, bool next);

} // namespace corvane::app

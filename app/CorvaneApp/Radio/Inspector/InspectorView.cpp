#include "Radio/Inspector/InspectorView.hpp"

namespace corvane::app {

InspectorView::InspectorView(AppSession&, QWidget* parent) : PlaceholderView(QStringLiteral("InspectorView"), parent) {}

} // namespace corvane::app

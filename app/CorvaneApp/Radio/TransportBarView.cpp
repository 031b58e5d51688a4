#include "Radio/TransportBarView.hpp"

namespace corvane::app {

TransportBarView::TransportBarView(AppSession&, QWidget* parent) : PlaceholderView(QStringLiteral("TransportBarView"), parent) {}

} // namespace corvane::app

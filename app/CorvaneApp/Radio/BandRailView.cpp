#include "Radio/BandRailView.hpp"

namespace corvane::app {

BandRailView::BandRailView(AppSession&, QWidget* parent) : PlaceholderView(QStringLiteral("BandRailView"), parent) {}

} // namespace corvane::app

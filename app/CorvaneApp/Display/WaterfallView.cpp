#include "Display/WaterfallView.hpp"

namespace corvane::app {

WaterfallView::WaterfallView(AppSession&, QWidget* parent) : PlaceholderView(QStringLiteral("WaterfallView"), parent) {}

} // namespace corvane::app

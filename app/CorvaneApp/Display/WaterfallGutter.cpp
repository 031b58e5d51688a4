#include "Display/WaterfallGutter.hpp"

namespace corvane::app {

WaterfallGutter::WaterfallGutter(AppSession&, QWidget* parent)
    : PlaceholderView(QStringLiteral("WaterfallGutter"), parent) {}

} // namespace corvane::app

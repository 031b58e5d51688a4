#include "Display/SpectrumView.hpp"

namespace corvane::app {

SpectrumView::SpectrumView(AppSession&, QWidget* parent)
    : PlaceholderView(QStringLiteral("SpectrumView"), parent) {}

} // namespace corvane::app

#include "Radio/SidebarView.hpp"

namespace corvane::app {

SidebarView::SidebarView(AppSession&, QWidget* parent) : PlaceholderView(QStringLiteral("SidebarView"), parent) {}

} // namespace corvane::app

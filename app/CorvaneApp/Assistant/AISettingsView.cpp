#include "Assistant/AISettingsView.hpp"

namespace corvane::app {

AISettingsView::AISettingsView(AppSession&, QWidget* parent) : PlaceholderView(QStringLiteral("AISettingsView"), parent) {}

} // namespace corvane::app

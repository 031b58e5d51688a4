#include "Radio/Inspector/ChannelReadingsView.hpp"

namespace corvane::app {

ChannelReadingsView::ChannelReadingsView(AppSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("inspector.readings"));
}

} // namespace corvane::app

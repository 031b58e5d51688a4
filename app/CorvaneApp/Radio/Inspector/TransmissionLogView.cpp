#include "Radio/Inspector/TransmissionLogView.hpp"

namespace corvane::app {

TransmissionLogView::TransmissionLogView(AppSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("inspector.log"));
}

} // namespace corvane::app

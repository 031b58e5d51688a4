#include "Radio/InspectorToggle.hpp"

#include "Session/AppSession.hpp"

namespace corvane::app {

InspectorToggle::InspectorToggle(AppSession& session, QWidget* parent)
    : ToolbarStandIn(QStringLiteral("InspectorToggle"), QStringLiteral("toolbar.inspector"), QSize(110, 26), parent) {
    clicked = [&session] { session.toggleInspector(); };
}

} // namespace corvane::app

#pragma once

#include "Theme/ToolbarStandIn.hpp"

namespace corvane::app {

class AppSession;

// Shows or hides the channel inspector.
class InspectorToggle : public ToolbarStandIn {
public:
    explicit InspectorToggle(AppSession& session, QWidget* parent = nullptr);
};

} // namespace corvane::app

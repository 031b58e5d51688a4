#pragma once

#include "Session/SessionWatch.hpp"
#include "Theme/ToolbarStandIn.hpp"

namespace corvane::app {

class AppSession;

// Shows or hides the assistant column; draws nothing until a provider is set up.
class AssistantToggle : public ToolbarStandIn {
public:
    explicit AssistantToggle(AppSession& session, QWidget* parent = nullptr);

private:
    void follow();
    AppSession& session_;
    SessionWatch watch_;
};

} // namespace corvane::app

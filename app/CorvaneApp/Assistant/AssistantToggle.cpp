#include "Assistant/AssistantToggle.hpp"

#include "CorvaneClient/Assistant/AISettings.hpp"
#include "Session/AppSession.hpp"

namespace corvane::app {

AssistantToggle::AssistantToggle(AppSession& session, QWidget* parent)
    : ToolbarStandIn(QStringLiteral("AssistantToggle"), QStringLiteral("toolbar.assistant"), QSize(120, 26), parent),
      session_(session), watch_(session, {Field::state}, [this] { follow(); }) {
    clicked = [&session] { session.toggleAssistant(); };
    follow();
}

void AssistantToggle::follow() {
    setDrawn(AISettings::hasAnyAI(session_.fields().state.ai, ProviderCatalog::all()));
}

} // namespace corvane::app

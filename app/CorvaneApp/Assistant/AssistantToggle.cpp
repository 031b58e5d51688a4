#include "Assistant/AssistantToggle.hpp"

#include "Assistant/AnyAI.hpp"
#include "Session/AppSession.hpp"

namespace corvane::app {

AssistantToggle::AssistantToggle(AppSession& session, QWidget* parent)
    : ToolbarStandIn(QStringLiteral("AssistantToggle"), QStringLiteral("toolbar.assistant"), QSize(120, 26), parent),
      session_(session), watch_(session, {Field::state}, [this] { follow(); }) {
    clicked = [&session] { session.toggleAssistant(); };
    follow();
}

void AssistantToggle::follow() {
    setDrawn(anyAI(session_.fields().state.ai));
}

} // namespace corvane::app

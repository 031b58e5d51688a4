#include "Assistant/AssistantColumn.hpp"

#include "CorvaneClient/Assistant/AISettings.hpp"
#include "Session/AppSession.hpp"
#include "Theme/Theme.hpp"

#include <QPainter>

namespace corvane::app {

AssistantColumn::AssistantColumn(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), watch_(session, {Field::state, Field::assistantShown}, [this] { follow(); }) {
    setObjectName(QStringLiteral("AssistantColumn"));
    follow();
}

bool AssistantColumn::showing() const {
    return session_.fields().assistantShown &&
           AISettings::hasAnyAI(session_.fields().state.ai, ProviderCatalog::all());
}

void AssistantColumn::follow() {
    setFixedWidth(showing() ? panelWidth + 1 : 0);
    update();
}

void AssistantColumn::paintEvent(QPaintEvent*) {
    if (!showing()) {
        return;
    }
    QPainter p(this);
    p.fillRect(QRect(0, 0, 1, height()), Theme::border());
    const QRect panel(1, 0, width() - 1, height());
    p.fillRect(panel, Theme::panel());
    p.setPen(Theme::inkFaint());
    p.setFont(Theme::Font::label());
    p.drawText(panel, Qt::AlignCenter, objectName());
}

} // namespace corvane::app

/*
 * Gives the assistant panel its place beside the main content, or gives that place up. follow()
 * runs at construction and on each change of the state or the shown flag, and sets the width and
 * the panel's visibility from showing(). The painting asks showing() as well, so the rule and the
 * panel agree.
 */
#include "Assistant/AssistantColumn.hpp"

#include "Assistant/AssistantPanel.hpp"
#include "CorvaneClient/Assistant/AISettings.hpp"
#include "Session/AppSession.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QPainter>

namespace corvane::app {

AssistantColumn::AssistantColumn(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), panel_(new AssistantPanel(
                                              session, session.services().wallNow,
                                              [this] {
                                                  // Looked up at the click, not at construction, so
                                                  // setOpenSettings may be called after the panel is
                                                  // built.
                                                  if (openSettings_) {
                                                      openSettings_();
                                                  }
                                              },
                                              this)),
      watch_(session, {Field::state, Field::assistantShown}, [this] { follow(); }) {
    setObjectName(QStringLiteral("AssistantColumn"));
    auto* row = new QHBoxLayout(this);
    // Leaves one pixel at the left, which paintEvent fills with the rule.
    row->setContentsMargins(1, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(panel_);
    follow();
}

bool AssistantColumn::showing() const {
    return session_.fields().assistantShown &&
           AISettings::hasAnyAI(session_.fields().state.ai, ProviderCatalog::all());
}

void AssistantColumn::follow() {
    const bool shown = showing();
    // The width is 320 for the panel plus 1 for the rule, or 0. The column itself is not hidden,
    // only emptied of width.
    setFixedWidth(shown ? panelWidth + 1 : 0);
    panel_->setVisible(shown);
    update();
}

void AssistantColumn::paintEvent(QPaintEvent*) {
    if (!showing()) {
        return;
    }
    QPainter(this).fillRect(QRect(0, 0, 1, height()), Theme::border());
}

} // namespace corvane::app

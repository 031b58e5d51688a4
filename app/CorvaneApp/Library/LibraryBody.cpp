/*
 * Lays out the library: sidebar, recordings page and inspector side by side, with the player bar
 * across the bottom. The constructor builds the views as children of this widget, so Qt deletes
 * them with it, and hands them the one session they share. The inspectorShown field decides
 * whether the inspector and the rule beside it are visible.
 */
#include "Library/LibraryBody.hpp"

#include "Library/LibraryInspector.hpp"
#include "Library/LibrarySidebar.hpp"
#include "Library/PlayerBar.hpp"
#include "Library/RecordingsPage.hpp"
#include "Library/SavePanel.hpp"
#include "Library/SpeechDialogs.hpp"
#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/Rule.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane::app {

LibraryBody::LibraryBody(AppSession& session, QWidget* parent)
    : QWidget(parent), session_(session), panelOwner_(std::make_shared<DefaultSavePanel>()),
      panel_(panelOwner_.get()), watch_(session, {Field::inspectorShown}, [this] {
          // The rule is switched along with the inspector, so no stray line stays at the edge.
          const bool shown = session_.fields().inspectorShown;
          inspectorRule_->setVisible(shown);
          inspector_->setVisible(shown);
      }) {
    setObjectName(QStringLiteral("LibraryBody"));
    // Before any of its views is built: Qt caches the interface it first gives a widget.
    installAccessibility();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new LibrarySidebar(session, this);
    row->addWidget(sidebar_);
    row->addWidget(new Rule(Qt::Vertical, Theme::border(), this));
    page_ = new RecordingsPage(session, panel_, this);
    // The only stretch in the row, so the page takes up the width a hidden inspector gives back.
    row->addWidget(page_, 1);
    inspectorRule_ = new Rule(Qt::Vertical, Theme::hairline(), this);
    row->addWidget(inspectorRule_);
    inspector_ = new LibraryInspector(session, panel_, this);
    row->addWidget(inspector_);
    column->addLayout(row, 1);
    column->addWidget(new Rule(Qt::Horizontal, Theme::border(), this));
    player_ = new PlayerBar(session, this);
    column->addWidget(player_);
    // Each column reads as one group that holds its controls.
    identifiedGroup(sidebar_, QStringLiteral("library.sidebar"));
    identifiedGroup(page_, QStringLiteral("library.page"));
    identifiedGroup(inspector_, QStringLiteral("library.inspector"));
    identifiedGroup(player_, QStringLiteral("player"));
    dialogs_ = new SpeechDialogs(session, this);
    // Sets the starting state from the same field the watch reads, once both widgets exist.
    const bool shown = session.fields().inspectorShown;
    inspectorRule_->setVisible(shown);
    inspector_->setVisible(shown);
}

LibraryBody::~LibraryBody() = default;

void LibraryBody::setSavePanel(std::shared_ptr<SavePanel> panel) {
    // This assignment may destroy the old panel, so panel_ has to be fetched again straight after
    // it. A null panel leaves panel_ null.
    panelOwner_ = std::move(panel);
    panel_ = panelOwner_.get();
}

void LibraryBody::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::ground());
}

} // namespace corvane::app

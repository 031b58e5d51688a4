/*
 * Builds the inspector column around a single ChannelPanel, laid out with no margins or spacing so
 * that it fills the widget, and declares the widget as the radioInspector tab part.
 */
#include "Radio/Inspector/InspectorView.hpp"

#include "Radio/Inspector/ChannelPanel.hpp"
#include "Theme/AccessibilityTree.hpp"
#include "Theme/TabPart.hpp"

#include <QVBoxLayout>

namespace corvane::app {

InspectorView::InspectorView(AppSession& session, QWidget* parent)
    : QWidget(parent), panel_(new ChannelPanel(session, this)) {
    identifiedGroup(this, QStringLiteral("inspector"));
    declareTabPart(this, TabPart::radioInspector);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(panel_);
}

} // namespace corvane::app

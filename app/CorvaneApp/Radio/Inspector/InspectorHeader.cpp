/*
 * Sets up a bar of fixed height with one static title at its left, and fills the ground in
 * paintEvent, which Qt runs before the label draws itself on top.
 */
#include "Radio/Inspector/InspectorHeader.hpp"

#include "Theme/AccessibilityTree.hpp"
#include "Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace corvane::app {

InspectorHeader::InspectorHeader(QWidget* parent) : QWidget(parent) {
    identifiedGroup(this, QStringLiteral("inspector.header"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Channel"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Theme::Font::menuTitle());
    QPalette p = title->palette();
    p.setColor(QPalette::WindowText, Theme::inkSecondary());
    title->setPalette(p);
    row->addWidget(title, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, so the title keeps its own width at the left margin
    // however wide the column gets.
    row->addStretch(1);
}

void InspectorHeader::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::panelHeader());
}

} // namespace corvane::app

#pragma once

#include <QString>

class QWidget;

namespace corvane::app {

// Names a container for tests, automation and assistive technologies while its children stay
// reachable on their own: Qt 6.4 has no identifier role, so the identifier is the objectName.
void identifiedGroup(QWidget& widget, const QString& identifier);

// Keeps a purely decorative widget out of what assistive technologies read: it reports no role and
// stays invisible to them. Call it before anything asks for the widget's accessible interface.
void decorative(QWidget& widget);

} // namespace corvane::app

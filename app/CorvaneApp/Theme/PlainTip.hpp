#pragma once

#include <QString>

namespace corvane::app {

// A tooltip that shows outside text as it stands: Qt renders a tooltip as rich text when it merely
// looks like markup, so such a text is escaped and marked as rich, and its tags read as text.
QString plainTip(const QString& text);

} // namespace corvane::app

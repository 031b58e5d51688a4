/*
 * Returns ordinary text unchanged; only text Qt would take for markup is escaped and wrapped.
 */
#include "Theme/PlainTip.hpp"

#include <QTextDocument>

namespace corvane::app {

QString plainTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

} // namespace corvane::app

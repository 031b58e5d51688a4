/*
 * Announces library results as one line on the window, either at once or after an operation has
 * succeeded.
 */
#include "Library/LibraryTold.hpp"

#include "Theme/AccessibilityTree.hpp"

#include <QPointer>
#include <QWidget>

#include <utility>

namespace corvane::app {

namespace {

Task<> tellOnSuccess(QPointer<QWidget> from, Task<bool> operation, QString words) {
    // The widget is tested after the wait: it may be destroyed meanwhile, which nulls the pointer,
    // and then nothing is told.
    if (co_await operation && from) {
        tellInLibrary(from, words);
    }
}

} // namespace

void tellInLibrary(QWidget* from, const QString& words) {
    announceOnWindow(from, QStringLiteral("library.told"), words);
}

QString spokenWords(QString words) {
    return words.replace(QStringLiteral(" \u00B7 "), QStringLiteral(", "));
}

void tellIfSucceeded(QWidget* from, QString words, Task<bool> operation) {
    // The task ends on its own.
    (void)tellOnSuccess(QPointer<QWidget>(from), std::move(operation), std::move(words));
}

} // namespace corvane::app

#include "Library/LibraryTold.hpp"

#include "Session/AppSession.hpp"
#include "Theme/AccessibilityTree.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>

namespace corvane::app {

namespace {

Task<> tellAfter(QPointer<AppSession> session, QPointer<QWidget> from, Task<> operation, QString words,
                 std::optional<std::string> before) {
    co_await operation;
    if (session && from && session->fields().notice == before) {
        tellInLibrary(from, words);
    }
}

Task<> tellOnSuccess(QPointer<QWidget> from, Task<bool> operation, QString words) {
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

void tellWhenDone(AppSession& session, QWidget* from, QString words, const std::function<Task<>()>& start) {
    std::optional<std::string> before = session.fields().notice;
    // The task ends on its own; the session's outcome is read when it has.
    (void)tellAfter(QPointer<AppSession>(&session), QPointer<QWidget>(from), start(), std::move(words),
                    std::move(before));
}

void tellIfSucceeded(QWidget* from, QString words, Task<bool> operation) {
    // The task ends on its own.
    (void)tellOnSuccess(QPointer<QWidget>(from), std::move(operation), std::move(words));
}

} // namespace corvane::app

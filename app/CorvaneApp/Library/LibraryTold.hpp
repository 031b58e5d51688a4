#pragma once

#include "Session/Task.hpp"

#include <QString>

class QWidget;

namespace corvane::app {

// Where the library tells the result of what a person did that no focused control carries and the
// session's notice does not say: one notification line on the window, heard in whatever place is
// shown. A failure is the notice's to tell, never this line's, so nothing is heard twice.
void tellInLibrary(QWidget* from, const QString& words);
// The bar's and the header's dots read as pauses.
QString spokenWords(QString words);
// Tells `words` once the operation answers that it succeeded. A notice unchanged proves nothing: the
// same failure twice leaves the same notice.
void tellIfSucceeded(QWidget* from, QString words, Task<bool> operation);

} // namespace corvane::app

#pragma once

// The marks the inspector's readings show: a dash for a reading it has not got, a true minus sign
// before a negative one.

#include <QString>

namespace corvane::app::testing {

inline const QString dash = QStringLiteral("\u2014");
inline const QString minus = QStringLiteral("\u2212");

} // namespace corvane::app::testing

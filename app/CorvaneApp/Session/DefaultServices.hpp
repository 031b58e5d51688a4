#pragma once

#include "Session/Services.hpp"

class QObject;

namespace corvane::app {

// The app's own: the Qt main queue guarded by owner, the steady clock, QSettings, the process
// environment, the app log, a pool of three call threads and a thread for each call that waits on
// the daemon without a bound.
Services defaultServices(QObject* owner);

} // namespace corvane::app

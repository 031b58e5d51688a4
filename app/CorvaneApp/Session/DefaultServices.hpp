#pragma once

#include "Session/Services.hpp"

class QObject;

namespace corvane::app {

// The app's own: the Qt main queue guarded by owner, the steady clock, QSettings, the process
// environment, the app log and a pool of three call threads.
Services defaultServices(QObject* owner);

} // namespace corvane::app

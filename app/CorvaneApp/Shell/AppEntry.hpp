#pragma once

#include <functional>
#include <memory>

class QObject;

namespace corvane::app {

class CorvaneApp;

// What a test program adds to the app once its main window is shown; kept until the event loop
// ends, and destroyed before the app.
using AppExtension = std::function<std::unique_ptr<QObject>(CorvaneApp&)>;

// The app's whole run, shared by Corvane and the test programs built around it: the single-instance
// check, the session, the window and the event loop.
int runApp(int argc, char** argv, const AppExtension& extend);

} // namespace corvane::app

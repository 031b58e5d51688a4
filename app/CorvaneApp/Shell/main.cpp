#include "Session/AppLog.hpp"
#include "Session/AppSession.hpp"
#include "Session/DefaultServices.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/SingleInstance.hpp"
#include "Theme/Theme.hpp"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv) {
    using namespace corvane::app;
    QApplication app(argc, argv);
    // Qt took the locale from the environment; numbers are read and written the C way.
    std::setlocale(LC_NUMERIC, "C");
    QGuiApplication::setApplicationName(QStringLiteral("Corvane"));
    // The Wayland app id and X11 class that tie the window to com.quenlo.Corvane.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quenlo.Corvane"));

    // A second app on the same desktop would fight the first over the audio: it hands over and ends.
    SingleInstance instance;
    QString why;
    switch (instance.claim(why)) {
    case SingleInstance::Claim::another:
        return 0;
    case SingleInstance::Claim::noBus:
        AppLog::shared().log("session", "no session bus, so no check for another Corvane: " + why.toStdString());
        break;
    case SingleInstance::Claim::first:
        break;
    }

    Theme::applyTo(app);
    app.setQuitOnLastWindowClosed(true);
    CorvaneApp corvane(std::make_unique<AppSession>(defaultServices(&app)),
                       CorvaneApp::defaultOptions(processEnvironment()));
    instance.onActivate = [&corvane] { corvane.bringForward(); };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&corvane] { corvane.stop(); });
    corvane.show();
    // The daemon link lives as long as the app: the last window closing quits, and quitting stops it.
    auto link = corvane.session().start();
    return app.exec();
}

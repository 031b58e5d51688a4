#include "Shell/AppEntry.hpp"

#include "CorvaneClient/Control/AppControl.hpp"
#include "Display/WaterfallRenderer.hpp"
#include "Session/AppLog.hpp"
#include "Session/AppSession.hpp"
#include "Session/DefaultServices.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/DefaultDesktopShell.hpp"
#include "Shell/MainWindow.hpp"
#include "Shell/SingleInstance.hpp"
#include "Theme/Theme.hpp"
#include "common/GrpcTrace.hpp"

#include <QApplication>

#include <chrono>
#include <clocale>
#include <thread>

namespace corvane::app {

int runApp(int argc, char** argv, const AppExtension& extend) {
    corvane::common::quietGrpcTrace();
    // Before the QApplication: the waterfall's GL widget makes the whole window GL-composited, and
    // every context of it shares with the window's, in the format the waterfall asks for.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat::setDefaultFormat(WaterfallRenderer::surfaceFormat());
    QApplication app(argc, argv);
    // Qt took the locale from the environment; numbers are read and written the C way.
    std::setlocale(LC_NUMERIC, "C");
    QGuiApplication::setApplicationName(QStringLiteral("Corvane"));
    // The Wayland app id and X11 class that tie the window to com.quenlo.Corvane.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quenlo.Corvane"));

    // A second app on the same desktop would fight the first over the audio: it hands over and ends.
    std::string refusal;
    SingleInstance instance(SingleInstance::busName(processEnvironment(), refusal));
    if (!refusal.empty()) {
        AppLog::shared().log("session", refusal);
    }
    QString why;
    switch (instance.claim(why)) {
    case SingleInstance::Claim::another:
        AppLog::shared().log("session",
                             "another Corvane holds " + instance.name().toStdString() +
                                 " on this session bus; it was asked to come forward, and this one ends");
        return 0;
    case SingleInstance::Claim::noBus:
        AppLog::shared().log("session",
                             "no session bus, so no check for another Corvane: " + why.toStdString());
        break;
    case SingleInstance::Claim::first:
        break;
    }

    // A driver or a stage meets the settled window: no splash, no motion.
    const Environment environment = processEnvironment();
    const bool staged = AppControl::isStaged(environment);
    if (staged) {
        MainWindow::setSplashPending(false);
    }
    Theme::applyTo(app);
    app.setQuitOnLastWindowClosed(true);
    Services services = defaultServices(&app);
    services.desktop = std::make_shared<DefaultDesktopShell>();
    services.audioOutputs = std::make_shared<DefaultAudioOutputs>(services.queue);
    CorvaneApp corvane(std::make_unique<AppSession>(std::move(services)),
                       CorvaneApp::defaultOptions(environment));
    if (staged) {
        corvane.window().setReduceMotion(true);
    }
    instance.onActivate = [&corvane] { corvane.bringForward(); };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&corvane] { corvane.stop(); });
    corvane.show();
    std::unique_ptr<QObject> extension = extend ? extend(corvane) : nullptr;
    // The daemon link lives as long as the app: the last window closing quits, and quitting stops it.
    auto link = corvane.session().start();
    const int status = app.exec();
    extension.reset();
    // Quitting cancelled the link, but its tasks end on the main queue: run it until they have, so
    // the daemon connection they hold is closed and freed before the session goes.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!link.done() && std::chrono::steady_clock::now() < bound) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!link.done()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return status;
}

} // namespace corvane::app

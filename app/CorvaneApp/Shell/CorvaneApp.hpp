#pragma once

#include "Session/CommandLineInstaller.hpp"
#include "Session/Services.hpp"
#include "Session/Updater.hpp"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane::app {

class AppSession;
class MainWindow;
class MenuState;
class SettingsWindow;

// The app as a whole: the one session, the updater, the main window with its menus, the settings
// window and the command-line installer. Made once by main(), after the single-instance check.
class CorvaneApp : public QObject {

public:
    struct Options {
        std::unique_ptr<UpdaterController> updater;
        AppUpdater::Gate gate;
        CommandLineInstaller::Paths installPaths;
        // Asks for a CHIRP file and answers with its path, or none when cancelled; a file dialog
        // opened (never run) by default.
        std::function<void(std::function<void(std::optional<std::string>)>)> chooseCHIRP;
        // The installer's link command; runs within CommandLineInstaller::bound by default.
        CommandLineInstaller::Runner installRunner;
    };
    // The options of this process: NoUpdater, the gate from the program's directory and environment,
    // the installer paths beside the program, a QFileDialog.
    static Options defaultOptions(const Environment& env);

    // The session is made by the caller (tests make one open to them) and kept for the process.
    CorvaneApp(std::unique_ptr<AppSession> session, Options options);
    ~CorvaneApp() override;

    AppSession& session() { return *session_; }
    AppUpdater& updater() { return *updater_; }
    MainWindow& window() { return *window_; }
    MenuState& menus() { return *menus_; }
    CommandLineInstaller& installer() { return *installer_; }
    // Made on first use, then kept: one settings window per run.
    SettingsWindow& settings();

    // Shows the main window (made at its default size) and brings it forward.
    void show();
    // Show, raise and activate: a second launch asks for this.
    void bringForward();
    // At quit: the session ends its tasks and link in order.
    void stop();

private:
    std::unique_ptr<AppSession> session_;
    std::unique_ptr<AppUpdater> updater_;
    std::unique_ptr<MainWindow> window_;
    MenuState* menus_ = nullptr;
    std::unique_ptr<CommandLineInstaller> installer_;
    std::unique_ptr<SettingsWindow> settings_;
    std::function<void(std::function<void(std::optional<std::string>)>)> chooseCHIRP_;
    bool stopped_ = false;
};

} // namespace corvane::app

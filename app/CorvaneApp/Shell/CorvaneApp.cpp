/*
 * Puts the application together around a session it is given: updater, main window, installer and
 * menus, in an order where each part finds what it needs already made. The menus act through a set
 * of callbacks that capture this object, and changes in the installer or updater come back as a
 * menu refresh. Shutdown goes through stop(), which quitting and the destructor can both reach.
 */
#include "Shell/CorvaneApp.hpp"

#include "Assistant/AssistantColumn.hpp"

#include "CorvaneClient/Link/Resources.hpp"
#include "CorvaneClient/Plan/Bands.hpp"
#include "Session/AppSession.hpp"
#include "Shell/AboutPanel.hpp"
#include "Shell/AppIcon.hpp"
#include "Shell/ChirpChooser.hpp"
#include "Shell/InstallerAlerts.hpp"
#include "Shell/MainWindow.hpp"
#include "Shell/MenuState.hpp"
#include "Shell/SettingsWindow.hpp"
#include "Shell/TextFieldKeys.hpp"
#include "Theme/AccessibilityTree.hpp"

#include <QApplication>

#include <filesystem>

namespace corvane::app {

namespace {

// Takes the directory from the executable's own path, and falls back to Qt's answer when that path
// is empty.
std::string programDirectory() {
    const std::string exe = currentExecutablePath();
    if (!exe.empty()) {
        return std::filesystem::path(exe).parent_path().string();
    }
    return QCoreApplication::applicationDirPath().toStdString();
}

} // namespace

CorvaneApp::Options CorvaneApp::defaultOptions(const Environment& env) {
    const std::string dir = programDirectory();
    Options options;
    options.updater = std::make_unique<NoUpdater>();
    // Linux builds carry no update-signing key.
    options.gate = {dir, std::nullopt, env};
    options.installPaths = CommandLineInstaller::paths(dir, env);
    options.installRunner = CommandLineInstaller::defaultRunner();
    return options;
}

CorvaneApp::CorvaneApp(std::unique_ptr<AppSession> session, Options options)
    : session_(std::move(session)), chooseCHIRP_(std::move(options.chooseCHIRP)) {
    auto queue = session_->services().queue;
    auto calls = session_->services().calls;
    auto log = session_->services().log;
    // An unread band plan is only logged; the app still starts.
    if (const auto& problem = Bands::loadProblem()) {
        log->log("session", "band plan not read: " + *problem);
    }
    // The session exists before the updater, which asks its gate once, now.
    updater_ = std::make_unique<AppUpdater>(std::move(options.updater), options.gate, *log);

    // Before the first widget: every one is then the app's own to assistive technologies.
    installAccessibility();
    window_ = std::make_unique<MainWindow>(*session_);
    window_->setWindowIcon(AppIcon::icon());
    if (!chooseCHIRP_) {
        // The QPointer turns null if the window is destroyed, so a late call opens a dialog
        // without a parent instead of using a dead one.
        chooseCHIRP_ = [w = QPointer<QWidget>(window_.get())](auto done) { ChirpChooser::open(w, std::move(done)); };
    }

    session_->textFieldKeys = &TextFieldKeys::forward;

    installer_ = std::make_unique<CommandLineInstaller>(
        queue, calls, options.installPaths, std::make_shared<InstallerAlerts>(window_.get()),
        options.installRunner ? std::move(options.installRunner) : CommandLineInstaller::defaultRunner());

    MenuState::Commands commands;
    commands.about = [this] { AboutPanel::show(window_.get()); };
    commands.canCheckForUpdates = [this] { return updater_->canCheck(); };
    commands.checkForUpdates = [this] { updater_->checkForUpdates(); };
    commands.installCLITools = [this] { installer_->install(); };
    commands.installingCLITools = [this] { return installer_->running(); };
    commands.preferences = [this] {
        SettingsWindow& s = settings();
        s.show();
        s.raise();
        s.activateWindow();
    };
    // Must come before the commands are moved into MenuState below; the column gets its own copy
    // of the callback.
    window_->assistantColumn()->setOpenSettings(commands.preferences);
    commands.chooseCHIRP = chooseCHIRP_;
    commands.quit = [] { QCoreApplication::quit(); };
    menus_ = new MenuState(*session_, *window_, std::move(commands));
    // Connected only now because both callbacks use menus_, which is null until the line that
    // creates it.
    installer_->onRunningChanged = [this] { menus_->refresh(); };
    updater_->onCanCheckChanged = [this] { menus_->refresh(); };
}

// Stops the session first, while the windows still exist. session_ is the first member declared
// and so the last destroyed, after everything that refers to it.
CorvaneApp::~CorvaneApp() {
    stop();
    // The settings window and the main window go before the session they read.
    settings_.reset();
    window_.reset();
}

SettingsWindow& CorvaneApp::settings() {
    if (!settings_) {
        settings_ = std::make_unique<SettingsWindow>(*session_);
    }
    return *settings_;
}

void CorvaneApp::show() {
    bringForward();
}

// show() alone does not lift a window that is already visible, hence the raise and the activation.
void CorvaneApp::bringForward() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void CorvaneApp::stop() {
    if (stopped_) {
        return;
    }
    // Set before the session stops, so a second call, even one made during the stop, returns at
    // once.
    stopped_ = true;
    session_->stop();
}

} // namespace corvane::app

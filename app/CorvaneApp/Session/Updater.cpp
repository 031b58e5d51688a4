/*
 * Starts the updater only if the gate allows it, and keeps a copy of whether it can check; a
 * request to check goes through only while that copy is true.
 */
#include "Session/Updater.hpp"

#include "CorvaneClient/Link/CommandLineTool.hpp"

namespace corvane::app {

AppUpdater::AppUpdater(std::unique_ptr<UpdaterController> controller, const Gate& gate, Logger& log)
    : controller_(std::move(controller)) {
    // Set before start(), so a change reported during the start is not missed.
    controller_->onCanCheckChanged = [this](bool can) {
        if (can == canCheck_) {
            return;
        }
        canCheck_ = can;
        if (onCanCheckChanged) {
            onCanCheckChanged();
        }
    };
    if (!AppUpdates::shouldStart(gate.executableDir, gate.publicKey, gate.environment)) {
        log.log("updates", "updater not started: not a bundle with a public key, or a staged run");
        return;
    }
    started_ = true;
    controller_->start();
    // Read without a callback: nobody can have set onCanCheckChanged while the constructor runs.
    canCheck_ = controller_->canCheck();
}

void AppUpdater::checkForUpdates() {
    if (canCheck_) {
        controller_->checkForUpdates();
    }
}

} // namespace corvane::app

#pragma once

#include "CorvaneClient/Link/Environment.hpp"
#include "Session/Logger.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane::app {

// The software updater the app would start: created unstarted, started only when the gate allows.
class UpdaterController {
public:
    virtual ~UpdaterController() = default;
    virtual void start() = 0;
    virtual bool canCheck() const = 0;
    // A user-initiated check, with the updater's own windows.
    virtual void checkForUpdates() = 0;
    // Called with every new value of canCheck() once started.
    std::function<void(bool)> onCanCheckChanged;
};

// Linux has no software-update framework: an updater that never can check.
class NoUpdater : public UpdaterController {
public:
    void start() override {}
    bool canCheck() const override { return false; }
    void checkForUpdates() override {}
};

// Owns the updater and asks the gate once, when made.
class AppUpdater {
public:
    struct Gate {
        std::string executableDir;
        std::optional<std::string> publicKey;
        Environment environment;
    };

    AppUpdater(std::unique_ptr<UpdaterController> controller, const Gate& gate, Logger& log);
    AppUpdater(const AppUpdater&) = delete;
    AppUpdater& operator=(const AppUpdater&) = delete;

    bool started() const { return started_; }
    bool canCheck() const { return canCheck_; }
    void checkForUpdates();
    // Called whenever canCheck() changes.
    std::function<void()> onCanCheckChanged;

private:
    std::unique_ptr<UpdaterController> controller_;
    bool started_ = false;
    bool canCheck_ = false;
};

} // namespace corvane::app

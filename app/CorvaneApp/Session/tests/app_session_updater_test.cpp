/*
 * Checks when AppUpdater starts the updater it is given and how it passes on whether a check is
 * possible. The gate, made of a directory, a key and environment entries, is judged in the
 * constructor: a pass starts the controller, a refusal logs one line. After that the controller's
 * reports change canCheck(), which in turn decides whether checkForUpdates() goes through.
 */
#include "SessionHarness.hpp"
#include "Session/Updater.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using corvane::app::AppUpdater;
using corvane::app::NoUpdater;
using corvane::app::UpdaterController;
using corvane::app::testing::RecordingLogger;
namespace fs = std::filesystem;

// An updater that reports what the test tells it to, and counts what it was asked.
struct ScriptedUpdater : UpdaterController {
    int starts = 0;
    int checks = 0;
    bool can = false;
    void start() override { ++starts; }
    bool canCheck() const override { return can; }
    void checkForUpdates() override { ++checks; }
    // The value is stored before the callback runs, so a listener that asks canCheck() inside it
    // sees the new state.
    void report(bool value) {
        can = value;
        onCanCheckChanged(value);
    }
};

const std::string refused = "updates: updater not started: not a bundle with a public key, or a staged run";

TEST(AppUpdaterTest, TheGateDecidesOnceWhenMade) {
    corvane::testing::TempDir dir;
    const std::string install = dir.path() + "/prefix";
    fs::create_directories(install + "/bin");
    fs::create_directories(install + "/share/corvane");
    // The staged tree has the same layout as the install tree and is used with the same key, so
    // its path is what sets it apart.
    fs::create_directories(dir.path() + "/build/stage/bin");
    fs::create_directories(dir.path() + "/build/stage/share/corvane");
    struct Case {
        const char* name;
        AppUpdater::Gate gate;
        bool started;
    };
    const std::vector<Case> cases = {
        {"an install tree with a key", {install + "/bin", "KEY", {}}, true},
        {"no key, as on Linux", {install + "/bin", std::nullopt, {}}, false},
        {"an empty key", {install + "/bin", "", {}}, false},
        {"a staged run", {dir.path() + "/build/stage/bin", "KEY", {}}, false},
        {"another daemon's socket", {install + "/bin", "KEY", {{"CORVANE_SOCKET", "/tmp/s"}}}, false},
        {"an empty socket counts as unset", {install + "/bin", "KEY", {{"CORVANE_SOCKET", ""}}}, true},
        {"app staging", {install + "/bin", "KEY", {{"CORVANE_APP_STAGE", "1"}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLogger log;
        auto controller = std::make_unique<ScriptedUpdater>();
        // Ownership moves into the updater below, so the reference is taken first; it is usable
        // only as long as the updater keeps the object.
        ScriptedUpdater& scripted = *controller;
        AppUpdater updater(std::move(controller), c.gate, log);
        EXPECT_EQ(updater.started(), c.started);
        EXPECT_EQ(scripted.starts, c.started ? 1 : 0);
        EXPECT_EQ(log.lines(), c.started ? std::vector<std::string>{} : std::vector<std::string>{refused});
        // Even a started updater gives false here, since the script leaves can at false: being
        // started does not mean that a check is possible.
        EXPECT_FALSE(updater.canCheck());
    }
}

TEST(AppUpdaterTest, CanCheckFollowsTheStartedUpdater) {
    corvane::testing::TempDir dir;
    fs::create_directories(dir.path() + "/p/bin");
    fs::create_directories(dir.path() + "/p/share/corvane");
    RecordingLogger log;
    auto controller = std::make_unique<ScriptedUpdater>();
    ScriptedUpdater& scripted = *controller;
    AppUpdater updater(std::move(controller), {dir.path() + "/p/bin", "KEY", {}}, log);
    int announced = 0;
    updater.onCanCheckChanged = [&] { ++announced; };
    updater.checkForUpdates();
    EXPECT_EQ(scripted.checks, 0) << "no check while the updater cannot check";
    scripted.report(true);
    EXPECT_TRUE(updater.canCheck());
    scripted.report(true);
    // Two equal reports announce one change; a callback per report would give 2 here.
    EXPECT_EQ(announced, 1);
    updater.checkForUpdates();
    EXPECT_EQ(scripted.checks, 1);
    scripted.report(false);
    EXPECT_FALSE(updater.canCheck());
    EXPECT_EQ(announced, 2);
}

TEST(AppUpdaterTest, LinuxHasNoUpdater) {
    RecordingLogger log;
    // NoUpdater without a key takes the ordinary refusal path, so it logs the same line as the
    // refused cases above.
    AppUpdater updater(std::make_unique<NoUpdater>(), {"/usr/bin", std::nullopt, {}}, log);
    EXPECT_FALSE(updater.started());
    EXPECT_FALSE(updater.canCheck());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{refused}));
}

} // namespace

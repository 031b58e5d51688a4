#pragma once

// The app's real window, offscreen, against a real corvaned --no-hardware --no-audio playing the demo
// recording that scripts/demo-client attached, with corv beside it as another terminal. Outcomes are read
// through the daemon with `corv state --json`, or from the app's own log; every wait has one bound.
// A program using it defines CORVANE_BUILD_DIR, CORVANE_DEMO_CLIENT and CORVANE_MAKE_DEMO_IQ.

#include "DemoDaemon.hpp"
#include "Session/AppLog.hpp"
#include "Session/AppSession.hpp"
#include "Session/QtMainQueue.hpp"
#include "SessionHarness.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/MainWindow.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app::testing {

// A capture's first start plans its FFTs: slow under the sanitizers on a loaded machine.
constexpr auto kWindowDaemonBound = std::chrono::seconds(180);

inline double jsonNumber(const nlohmann::json& v) {
    if (v.is_string()) {
        return std::stod(v.get<std::string>());
    }
    return v.is_number() ? v.get<double>() : NAN;
}

struct WindowDaemonTest : ::testing::Test {
    std::unique_ptr<corvane::tools::testing::DaemonProcess> daemon;
    std::string corv;
    std::string appLog;
    std::unique_ptr<QObject> owner;
    OpenSession* session = nullptr;
    std::unique_ptr<CorvaneApp> app;
    std::optional<Task<>> link;

    void SetUp() override {
        const auto program = corvane::tools::testing::DaemonProcess::program();
        if (!program) {
            GTEST_SKIP() << "no corvaned in the build tree";
        }
        corv = (std::filesystem::path(*program).parent_path() / "corv").string();
        if (!std::filesystem::exists(corv)) {
            GTEST_SKIP() << "no corv beside " << *program;
        }
        const auto arguments = daemonArguments();
        if (HasFailure()) {
            return;
        }
        daemon = std::make_unique<corvane::tools::testing::DaemonProcess>(*program, arguments);
        appLog = daemon->dir() + "/state/Corvane/app.log";
        prepare();
    }

    // corvaned's arguments beyond the test daemon's own; a test may start what they name first.
    virtual std::vector<std::string> daemonArguments() { return {}; }

    // The radio the app finds: the demo recording, attached by demo-client with a capture and a
    // channel on it.
    virtual void prepare() {
        attachDemo();
        startApp();
    }

    void attachDemo(const std::string& seconds = "3") {
        const std::string stem = daemon->dir() + "/demo";
        std::string out;
        ASSERT_EQ(makeDemoRecording(*daemon, CORVANE_MAKE_DEMO_IQ, stem, seconds, &out), 0) << out;
        ASSERT_EQ(runBeside(*daemon,
                            {"/usr/bin/python3", CORVANE_DEMO_CLIENT, "--socket", daemon->socketPath(),
                             "--recording", stem + ".cf32", "setup"},
                            &out, std::chrono::seconds(240),
                            {std::string("CORVANE_DEMO_BUILD=") + CORVANE_BUILD_DIR}),
                  0)
            << out;
    }

    // The preferences the next startApp gives the session; settings in memory unless a test says.
    virtual std::shared_ptr<Preferences> preferences() { return std::make_shared<MemoryPreferences>(); }

    // The app as main() makes it, with the daemon's HOME and XDG folders, so the bookmarks corv
    // keeps are the ones it reads; the window past its splash.
    void startApp() {
        owner = std::make_unique<QObject>();
        Services services;
        services.queue = std::make_shared<QtMainQueue>(owner.get());
        services.now = [] { return std::chrono::steady_clock::now(); };
        services.preferences = preferences();
        for (const auto& e : daemon->environment()) {
            const auto eq = e.find('=');
            if (eq != std::string::npos &&
                (e.starts_with("HOME=") || e.starts_with("XDG_") || e.starts_with("CORVANE_SOCKET="))) {
                services.environment[e.substr(0, eq)] = e.substr(eq + 1);
            }
        }
        services.log = std::make_shared<AppLog>(appLog, AppLog::Outputs{STDERR_FILENO, false});
        services.calls = std::make_shared<CallPool>(3);
        auto open = std::make_unique<OpenSession>(services);
        session = open.get();
        CorvaneApp::Options options;
        options.updater = std::make_unique<NoUpdater>();
        options.gate = {"/nowhere/bin", std::nullopt, {}};
        options.installPaths = {"/nowhere/bin/corv", "/nowhere/usr-local-bin/corv", "/nowhere/home/corv"};
        options.chooseCHIRP = [](auto done) { done(std::nullopt); };
        MainWindow::setSplashPending(false);
        app = std::make_unique<CorvaneApp>(std::move(open), std::move(options));
        app->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
        app->window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));
        link = session->start();
    }

    // Closes the window and ends the session, as quitting does.
    void stopApp() {
        if (app) {
            app->stop();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !link || link->done(); }, 10'000));
            app.reset();
        }
        link.reset();
        session = nullptr;
        owner.reset();
    }

    void TearDown() override {
        stopApp();
        MainWindow::setSplashPending(true);
        if (HasFailure() && daemon) {
            std::cerr << "---- app.log ----\n"
                      << fileText(appLog) << "---- daemon output ----\n"
                      << daemon->output();
        }
    }

    static bool waitFor(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, static_cast<int>(std::chrono::milliseconds(kWindowDaemonBound).count()));
    }

    template <class W> W* named(const char* name) {
        auto* w = app->window().findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The channel demo-client made on the demo's capture, once the app holds it.
    std::string heldChannel() {
        AppSession& s = *session;
        EXPECT_TRUE(waitFor([&] { return s.fields().heldChannel.id && s.channel() && s.capture(); }))
            << fileText(appLog);
        return s.fields().heldChannel.id.value_or(std::string());
    }

    int runCorv(const std::vector<std::string>& args, std::string& out) {
        std::vector<std::string> all = {corv};
        all.insert(all.end(), args.begin(), args.end());
        return runBeside(*daemon, all, &out, std::chrono::seconds(60));
    }

    // What the daemon holds now, as `corv state --json` prints it.
    nlohmann::json state() {
        std::string out;
        if (runCorv({"state", "--json"}, out) != 0) {
            ADD_FAILURE() << "corv state --json: " << out;
            return {};
        }
        return nlohmann::json::parse(out, nullptr, false);
    }
    static nlohmann::json byKey(const nlohmann::json& st, const char* list, const char* key,
                                const std::string& id) {
        if (st.is_object() && st.contains(list)) {
            for (const auto& c : st[list]) {
                if (c.value(key, std::string()) == id) {
                    return c;
                }
            }
        }
        return {};
    }
    static nlohmann::json channelOf(const nlohmann::json& st, const std::string& id) {
        return byKey(st, "channels", "channelId", id);
    }
    static nlohmann::json captureOf(const nlohmann::json& st, const std::string& id) {
        return byKey(st, "captures", "captureId", id);
    }
    static std::vector<nlohmann::json> sinksOf(const nlohmann::json& st, const std::string& id) {
        std::vector<nlohmann::json> out;
        if (st.is_object() && st.contains("sinks")) {
            for (const auto& k : st["sinks"]) {
                if (k.value("channelId", std::string()) == id) {
                    out.push_back(k);
                }
            }
        }
        return out;
    }
    // Asks the daemon every half second until the test holds; false when it never does.
    bool daemonShows(const std::function<bool(const nlohmann::json&)>& holds) {
        const auto until = std::chrono::steady_clock::now() + kWindowDaemonBound;
        while (std::chrono::steady_clock::now() < until) {
            if (holds(state())) {
                return true;
            }
            QTest::qWait(500);
        }
        return false;
    }
    bool logSays(const std::string& words) {
        const auto lines = messages(appLog);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(words) != std::string::npos; });
    }
};

} // namespace corvane::app::testing

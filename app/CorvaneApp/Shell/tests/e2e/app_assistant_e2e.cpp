// The AI settings and the assistant as a new user meets them: the whole app in this process on
// Xvfb, against a real corvaned --no-hardware --no-audio --secrets file with the scripted model and
// its request log, the demo recording attached as its radio, and the corv tests' fake provider on
// 127.0.0.1 answering the key check. corv beside it plays another terminal. Nothing leaves the
// machine. Shots are kept under build/test-output/app_e2e/.
#include "Assistant/AISettingsView.hpp"
#include "Assistant/AssistantColumn.hpp"
#include "Assistant/AssistantPanel.hpp"
#include "Assistant/AssistantToggle.hpp"
#include "Assistant/AssistantTranscript.hpp"
#include "Assistant/KeyRowView.hpp"
#include "Assistant/StepView.hpp"
#include "CorvaneClient/Assistant/AssistantWords.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Text/ViewIdentifier.hpp"
#include "DemoDaemon.hpp"
#include "GLDisplay.hpp"
#include "Library/LibraryBody.hpp"
#include "Library/LibrarySidebar.hpp"
#include "Library/PageView.hpp"
#include "Library/RecordingsPage.hpp"
#include "LsanDefaults.hpp"
#include "ScopedLocale.hpp"
#include "Session/AppLog.hpp"
#include "Session/AppSession.hpp"
#include "Session/QtMainQueue.hpp"
#include "SessionHarness.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/MainWindow.hpp"
#include "Shell/SettingsWindow.hpp"
#include "Theme/Theme.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvane::app {
namespace {

namespace v1 = corvane::v1;
using corvane::tools::testing::DaemonProcess;
using namespace std::chrono_literals;

constexpr uint64_t kDemoCentre = 446'100'000;
// A capture's first start plans its FFTs: slow under the sanitizers on a loaded machine.
constexpr auto kBound = 180s;

// Every file under dir whose bytes hold text.
std::vector<std::string> filesHolding(const std::string& dir, const std::string& text) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        if (it->is_regular_file(ec) && !it->is_symlink(ec) &&
            testing::fileText(it->path().string()).find(text) != std::string::npos) {
            out.push_back(it->path().string());
        }
    }
    return out;
}

struct AssistantE2ETest : ::testing::Test {
    std::unique_ptr<DaemonProcess> daemon;
    std::optional<corvane::testing::TestProcess> provider;
    std::string providerURL;
    std::string corv;
    std::string appLog;
    std::string scriptDir;
    std::string script;
    std::string record;
    std::unique_ptr<QObject> owner;
    testing::OpenSession* session = nullptr;
    std::unique_ptr<CorvaneApp> app;
    std::optional<Task<>> link;

    void SetUp() override {
        const auto program = DaemonProcess::program();
        if (!program) {
            GTEST_SKIP() << "no corvaned in the build tree";
        }
        corv = (std::filesystem::path(*program).parent_path() / "corv").string();
        if (!std::filesystem::exists(corv)) {
            GTEST_SKIP() << "no corv beside " << *program;
        }
        // Nothing reaches a proxy, and gRPC traces nothing unless a test asks.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "GRPC_TRACE", "GRPC_VERBOSITY"}) {
            ::unsetenv(name);
        }
        // The daemon takes its environment when it is made, and hands it to every worker it starts;
        // the script is rewritten before each request.
        char scratch[] = "/tmp/corvane-assistant-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(scratch), nullptr);
        scriptDir = scratch;
        script = scriptDir + "/script.jsonl";
        record = scriptDir + "/record.jsonl";
        writeScript({});
        ::setenv("CORV_ASSISTANT_SCRIPT", script.c_str(), 1);
        ::setenv("CORV_ASSISTANT_RECORD", record.c_str(), 1);
        daemon = std::make_unique<DaemonProcess>(*program, std::vector<std::string>{"--corv", corv});
        startProvider();
        const std::string stem = daemon->dir() + "/demo";
        std::string out;
        ASSERT_EQ(testing::makeDemoRecording(*daemon, CORVANE_MAKE_DEMO_IQ, stem, "3", &out), 0) << out;
        ASSERT_EQ(testing::runBeside(*daemon,
                                     {"/usr/bin/python3", CORVANE_DEMO_CLIENT, "--socket",
                                      daemon->socketPath(), "--recording", stem + ".cf32", "setup"},
                                     &out, 240s, {std::string("CORVANE_DEMO_BUILD=") + CORVANE_BUILD_DIR}),
                  0)
            << out;
        appLog = daemon->dir() + "/state/Corvane/app.log";
        startApp();
    }

    void startProvider() {
        const std::string out = daemon->dir() + "/provider.out";
        corvane::testing::ChildStreams streams;
        streams.inputFromNull = true;
        streams.output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        streams.error = streams.output;
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "PYTHONDONTWRITEBYTECODE=1",
                                        std::string("CORVANE_FAKE_PROVIDER_DIR=") +
                                            CORVANE_FAKE_PROVIDER_DIR};
        provider.emplace(std::vector<std::string>{"/usr/bin/python3", CORVANE_SERVE_FAKE_PROVIDER}, env,
                         streams);
        ::close(streams.output);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::string text = testing::fileText(out);
                if (text.find('\n') == std::string::npos) {
                    return false;
                }
                providerURL = text.substr(0, text.find('\n'));
                return true;
            },
            30'000))
            << testing::fileText(out);
        ASSERT_TRUE(providerURL.starts_with("http://127.0.0.1:")) << providerURL;
    }

    void writeScript(const std::vector<nlohmann::json>& lines) {
        std::ofstream out(script, std::ios::trunc);
        for (const auto& l : lines) {
            out << l.dump() << "\n";
        }
    }

    // The app as main() makes it, with its log where the daemon's state lives.
    void startApp() {
        owner = std::make_unique<QObject>();
        Services services;
        services.queue = std::make_shared<QtMainQueue>(owner.get());
        services.now = [] { return std::chrono::steady_clock::now(); };
        services.preferences = std::make_shared<testing::MemoryPreferences>();
        services.environment = {{"HOME", daemon->dir() + "/home"},
                                {"XDG_STATE_HOME", daemon->dir() + "/state"},
                                {"CORVANE_SOCKET", daemon->socketPath()},
                                {"CORVANE_BOOKMARKS", daemon->dir() + "/bookmarks/bookmarks.json"}};
        services.log = std::make_shared<AppLog>(appLog, AppLog::Outputs{STDERR_FILENO, false});
        services.calls = std::make_shared<CallPool>(3);
        auto open = std::make_unique<testing::OpenSession>(services);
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
        link = session->start();
    }

    void TearDown() override {
        if (app) {
            app->stop();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !link || link->done(); }, 10'000));
            app.reset();
        }
        owner.reset();
        MainWindow::setSplashPending(true);
        ::unsetenv("CORV_ASSISTANT_SCRIPT");
        ::unsetenv("CORV_ASSISTANT_RECORD");
        if (!scriptDir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(scriptDir, ec);
        }
        if (HasFailure() && daemon) {
            std::cerr << "---- app.log ----\n"
                      << testing::fileText(appLog) << "---- daemon output ----\n"
                      << daemon->output();
        }
    }

    static bool waitFor(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, static_cast<int>(std::chrono::milliseconds(kBound).count()));
    }

    nlohmann::json corvJSON(const std::vector<std::string>& args) {
        std::vector<std::string> all = {corv};
        all.insert(all.end(), args.begin(), args.end());
        std::string out;
        const int status = testing::runBeside(*daemon, all, &out, 60s);
        EXPECT_EQ(status, 0) << out;
        return nlohmann::json::parse(out, nullptr, false);
    }

    template <class T = QWidget> T* in(QWidget& root, const char* name) {
        return dynamic_cast<T*>(root.findChild<QWidget*>(QString::fromUtf8(name)));
    }

    void choose(QComboBox* box, const QString& value) {
        ASSERT_TRUE(box);
        const int i = box->findData(value);
        ASSERT_GE(i, 0) << value.toStdString();
        box->setCurrentIndex(i);
        Q_EMIT box->activated(i);
    }

    void shot(const char* name) {
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QDir().mkpath(QString::fromUtf8(CORVANE_TEST_OUTPUT));
        image.save(QDir(QString::fromUtf8(CORVANE_TEST_OUTPUT)).filePath(QString::fromUtf8(name) + ".png"),
                   "PNG");
    }

    // Adds the OpenAI-compatible key in the AI tab as a person would, and waits for its row.
    void addKey(SettingsWindow& settings, const std::string& key) {
        choose(in<QComboBox>(settings, "settings.ai.add.provider"), QStringLiteral("openai"));
        QTest::keyClicks(in<QLineEdit>(settings, "settings.ai.add.label"), QStringLiteral("home"));
        auto* field = in<QLineEdit>(settings, "settings.ai.add.key");
        ASSERT_TRUE(field);
        QTest::keyClicks(field, QString::fromStdString(key));
        QTest::keyClicks(in<QLineEdit>(settings, "settings.ai.add.endpoint"),
                         QString::fromStdString(providerURL));
        auto* add = in<QPushButton>(settings, "settings.ai.add");
        ASSERT_TRUE(add);
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_EQ(field->text(), QString()) << "the key leaves the field at once";
        EXPECT_EQ(add->text(), QStringLiteral("Checking\u2026"));
        ASSERT_TRUE(waitFor([&] { return in(settings, "settings.ai.key.openai") != nullptr; }))
            << testing::fileText(appLog);
    }

    // OpenAI for the assistant in the features group, then " fake-model " and Return.
    void chooseModel(SettingsWindow& settings) {
        choose(in<QComboBox>(settings, "settings.ai.feature.assistant.provider"), QStringLiteral("openai"));
        auto* model = in<QLineEdit>(settings, "settings.ai.feature.assistant.model");
        ASSERT_TRUE(model);
        QTest::keyClicks(model, QStringLiteral(" fake-model "));
        QTest::keyClick(model, Qt::Key_Return);
    }

    // Key and model through the AI tab, and the column shown by its shortcut.
    void setUpAssistant() {
        ASSERT_TRUE(waitFor([&] { return session->capture() && session->fields().heldChannel.id; }))
            << testing::fileText(appLog);
        SettingsWindow& settings = app->settings();
        settings.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
        addKey(settings, "sk-good-1234abcd");
        chooseModel(settings);
        ASSERT_TRUE(waitFor([&] { return AssistantPanel::hasAssistantModel(session->fields().state.ai); }));
        settings.close();
        showColumn();
    }

    void showColumn() {
        auto* toggle = in<AssistantToggle>(app->window(), "toolbar.assistant");
        ASSERT_TRUE(waitFor([&] { return toggle->drawn(); }));
        app->window().activateWindow();
        QTest::keyClick(app->window().windowHandle(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        AssistantColumn* column = app->window().assistantColumn();
        ASSERT_TRUE(waitFor([&] { return column->showing() && column->width() == 321; })) << column->width();
    }

    // The first child of root of type T; the views' classes carry no meta-object of their own.
    template <class T> static T* typed(QWidget& root) {
        for (QWidget* w : root.findChildren<QWidget*>()) {
            if (auto* t = dynamic_cast<T*>(w)) {
                return t;
            }
        }
        return nullptr;
    }

    QPlainTextEdit* input() { return in<QPlainTextEdit>(app->window(), "assistant.input"); }

    // Types the request into the message field and presses Return.
    void ask(const QString& text) {
        QPlainTextEdit* field = input();
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // The conversation the session holds is idle with `turns` turns, and the panel shows them.
    bool idleWith(int turns) {
        return waitFor([&] {
            const auto& c = session->fields().conversation;
            return c && c->turns_size() == turns && c->state() == v1::CONVERSATION_IDLE &&
                   app->window().assistantColumn()->panel()->transcript()->turnView(
                       c->turns(turns - 1).turn_id());
        });
    }

    // The step view of a call: the one around the line that carries its name.
    StepView* step(const std::string& callID) {
        const QString name =
            QStringLiteral("assistant.step.") + QString::fromStdString(ViewIdentifier::slug(callID));
        for (QWidget* w : app->window().findChildren<QWidget*>(name)) {
            if (auto* v = dynamic_cast<StepView*>(w->parentWidget())) {
                return v;
            }
        }
        return nullptr;
    }

    // corv records the demo's channel for 2 s from another terminal; the recording's job id.
    void recordFromTerminal(std::string* recording) {
        std::string out;
        ASSERT_EQ(testing::runBeside(*daemon, {corv, "record", "446.1", "--for", "2s"}, &out, 120s), 0)
            << out;
        ASSERT_EQ(testing::runBeside(*daemon, {corv, "--json", "recordings"}, &out, 60s), 0) << out;
        const auto at = out.find("\"job_");
        ASSERT_NE(at, std::string::npos) << out;
        *recording = out.substr(at + 1, out.find('"', at + 1) - at - 1);
    }

    // The script deletes the recording and then says `after`; asked to, the card once it shows, or
    // null.
    QWidget* askToDelete(const std::string& recording, const std::string& after) {
        writeScript(
            {{{"tool", "delete_recording"}, {"args", {{"recording", recording}}}}, {{"text", after}}});
        ask(QStringLiteral("delete that recording"));
        QWidget* card = nullptr;
        return waitFor(
                   [&] { return (card = in<QWidget>(app->window(), "assistant.card")) && card->isVisible(); })
                   ? card
                   : nullptr;
    }

    // Laid out before it is clicked: a button not yet given its size takes no click.
    static bool laidOut(QAbstractButton* button) {
        return button &&
               waitFor([&] { return button->isVisible() && button->width() > 0 && button->isEnabled(); });
    }

    QString stateWord() {
        auto* header = in<AssistantHeader>(app->window(), "assistant.header");
        return header ? header->stateWord() : QString();
    }
};

TEST_F(AssistantE2ETest, ANewUserAddsAKeyChoosesAModelAndAsksForTheBand) {
    AppSession& s = *session;
    ASSERT_TRUE(waitFor([&] { return s.capture() && s.fields().heldChannel.id; }))
        << testing::fileText(appLog);
    ASSERT_EQ(s.capture()->center_hz(), kDemoCentre);
    EXPECT_FALSE(in<AssistantToggle>(app->window(), "toolbar.assistant")->drawn()) << "no AI yet";

    // Settings, AI tab: the key is added and checked against the fake's /models.
    SettingsWindow& settings = app->settings();
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    std::random_device random;
    const std::string key = "sk-good-" + std::to_string(random()) + "abcd";
    addKey(settings, key);
    ASSERT_TRUE(waitFor([&] {
        return s.fields().settingsNotice ==
               "OpenAI-compatible key \u2026abcd added; the provider accepted it.";
    })) << s.fields().settingsNotice.value_or("no notice");
    auto* outcome = in<QLabel>(settings, "settings.ai.key.openai.outcome");
    ASSERT_TRUE(waitFor([&] { return outcome && outcome->text() == QStringLiteral("accepted"); }));
    EXPECT_EQ(outcome->palette().color(QPalette::WindowText), QColor(0x2F, 0xB6, 0xA3));
    shot("ai_key_added");
    const nlohmann::json listed = corvJSON({"ai", "--json"});
    ASSERT_TRUE(listed.contains("credentials")) << listed.dump();
    ASSERT_EQ(listed["credentials"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["credentials"][0].value("provider", ""), "openai");

    chooseModel(settings);
    const nlohmann::json chosen = {{"feature", "assistant"}, {"provider", "openai"}, {"model", "fake-model"}};
    ASSERT_TRUE(waitFor([&] {
        const nlohmann::json ai = corvJSON({"ai", "--json"});
        for (const auto& f : ai.value("features", nlohmann::json::array())) {
            if (f == chosen) {
                return true;
            }
        }
        return false;
    })) << corvJSON({"ai", "--json"}).dump();
    settings.close();

    // The toggle is there; Ctrl+Shift+A shows the 321-wide column.
    showColumn();

    // "show me the band": the script shows part of the demo capture, then says done; the next turn
    // asks for airband. A conversation's worker reads the script once.
    const uint64_t from = kDemoCentre - 50'000;
    const uint64_t to = kDemoCentre + 50'000;
    writeScript({{{"tool", "show_band"}, {"args", {{"from_hz", from}, {"to_hz", to}}}},
                 {{"text", "done"}},
                 {{"tool", "show_band"}, {"args", {{"band", "airband"}}}},
                 {{"text", "done"}}});
    const auto spanBefore = s.fields().viewSpanHz;
    ask(QStringLiteral("show me the band"));
    ASSERT_TRUE(idleWith(2)) << testing::fileText(appLog);
    // Copies: the session replaces its conversation with each new one while the test waits.
    const v1::Turn reply = s.fields().conversation->turns(1);
    EXPECT_EQ(reply.text(), "done");
    ASSERT_EQ(reply.tools_size(), 1);
    EXPECT_EQ(reply.tools(0).tool(), "show_band");
    EXPECT_EQ(reply.tools(0).state(), v1::TOOL_CALL_DONE);
    EXPECT_FALSE(reply.tools(0).is_error()) << reply.tools(0).result_text();
    EXPECT_NE(s.fields().viewSpanHz, spanBefore) << "the view moves";
    // The step reads "done" and opens to its JSON.
    const std::string stepName = "assistant.step." + ViewIdentifier::slug(reply.tools(0).call_id());
    StepView* band = nullptr;
    ASSERT_TRUE(waitFor([&] { return (band = step(reply.tools(0).call_id())) != nullptr; }));
    EXPECT_TRUE(waitFor([&] { return band->step().stateWord() == "done"; })) << band->step().stateWord();
    QTest::mouseClick(typed<StepLine>(*band), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return band->isOpen(); }));
    auto* json = in<QAbstractButton>(*band, (stepName + ".json").c_str());
    ASSERT_TRUE(json);
    QTest::mouseClick(json, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return typed<StepBody>(*band) && typed<StepBody>(*band)->showsJSON(); }));
    QTest::qWait(200);
    shot("assistant_band");
    const nlohmann::json state = corvJSON({"state", "--json"});
    ASSERT_TRUE(state.contains("captures") && !state["captures"].empty()) << state.dump();
    // Protobuf's JSON writes a uint64 as a string.
    const nlohmann::json centre = state["captures"][0].value("centerHz", nlohmann::json());
    EXPECT_EQ(centre.is_string() ? centre.get<std::string>() : centre.dump(), std::to_string(kDemoCentre))
        << "the capture's centre stays";
    const std::string requests = testing::fileText(record);
    EXPECT_NE(requests.rfind("The waterfall shows"), std::string::npos) << requests.substr(0, 2000);
    const std::vector<std::string> log = testing::messages(appLog);
    EXPECT_EQ(testing::countStarting(log, "assistant: started conv_"), 1u);
    EXPECT_EQ(testing::countStarting(log, "assistant: view tool show_band c1: "), 1u);
    EXPECT_EQ(testing::countStarting(log, "assistant: view 4"), 1u) << "the view's range in Hz";

    // "airband" lies outside the demo capture: the step reads "failed".
    ask(QStringLiteral("show me airband"));
    ASSERT_TRUE(idleWith(4)) << testing::fileText(appLog);
    const v1::Turn airband = s.fields().conversation->turns(3);
    ASSERT_EQ(airband.tools_size(), 1);
    StepView* refused = nullptr;
    ASSERT_TRUE(waitFor([&] { return (refused = step(airband.tools(0).call_id())) != nullptr; }));
    EXPECT_TRUE(waitFor([&] { return refused->step().stateWord() == "failed"; }))
        << refused->step().stateWord();

    // The key is in the daemon's secrets file alone; after Remove, nowhere.
    std::vector<std::string> holding = filesHolding(daemon->dir(), key);
    ASSERT_EQ(holding.size(), 1u) << ::testing::PrintToString(holding);
    EXPECT_NE(holding[0].find("secrets"), std::string::npos) << holding[0];
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    QTest::mouseClick(in<QPushButton>(settings, "settings.ai.key.openai.remove"), Qt::LeftButton);
    auto* row = in<KeyRowView>(settings, "settings.ai.key.openai");
    ASSERT_TRUE(row && row->confirmation());
    EXPECT_EQ(row->confirmation()->text(), QStringLiteral("Remove the OpenAI-compatible key?"));
    QTest::mouseClick(
        row->confirmation()->findChild<QPushButton*>(QStringLiteral("settings.ai.key.openai.confirm.remove")),
        Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        return corvJSON({"ai", "--json"}).value("credentials", nlohmann::json::array()).empty();
    }));
    EXPECT_EQ(filesHolding(daemon->dir(), key), std::vector<std::string>());
}

// A long model step stopped from the field; a kill -9 of the daemon mid-turn and its restart; then
// the daemon stopped: the draft comes back with the reason.
TEST_F(AssistantE2ETest, AStoppedTurnAKilledDaemonAndAStoppedOne) {
    AppSession& s = *session;
    setUpAssistant();
    writeScript({{{"text", "thinking"}, {"sleep_ms", 600000}}, {{"text", "thinking"}, {"sleep_ms", 600000}}});
    ask(QStringLiteral("ponder"));
    ASSERT_TRUE(waitFor([&] {
        return s.fields().conversation && s.fields().conversation->state() == v1::CONVERSATION_THINKING;
    }));
    auto* stop = in<QAbstractButton>(app->window(), "assistant.stop");
    ASSERT_TRUE(waitFor([&] { return stop && stop->isVisible() && stop->isEnabled(); }));
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(idleWith(2)) << testing::fileText(appLog);
    auto* stopped = in<QLabel>(*app->window().assistantColumn(), "assistant.stopped");
    ASSERT_TRUE(waitFor([&] {
        for (QLabel* l :
             app->window().assistantColumn()->findChildren<QLabel*>(QStringLiteral("assistant.stopped"))) {
            if (l->isVisible()) {
                return true;
            }
        }
        return false;
    })) << (stopped ? "hidden" : "none");

    // kill -9 while the model works, then a restart: the state word leaves "thinking" and Return
    // sends again.
    ask(QStringLiteral("ponder again"));
    ASSERT_TRUE(waitFor([&] { return stateWord() == QStringLiteral("thinking"); }))
        << stateWord().toStdString();
    daemon->kill();
    // The reloaded conversation's next worker reads the script afresh.
    writeScript({{{"text", "back"}}});
    daemon->start();
    ASSERT_TRUE(waitFor([&] { return !stateWord().isEmpty() && stateWord() != QStringLiteral("thinking"); }))
        << stateWord().toStdString();
    const int before = s.fields().conversation ? s.fields().conversation->turns_size() : 0;
    ASSERT_TRUE(waitFor([&] { return input() && input()->isEnabled(); }));
    ask(QStringLiteral("are you back?"));
    ASSERT_TRUE(waitFor([&] {
        const auto& c = s.fields().conversation;
        return c && c->turns_size() > before && c->turns(c->turns_size() - 1).text() == "back";
    })) << testing::fileText(appLog);

    // The daemon stopped: New Conversation, then Return gives the draft back and says why.
    QTest::mouseClick(in<QAbstractButton>(app->window(), "assistant.new"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !s.fields().conversation; }));
    daemon->stop();
    ASSERT_TRUE(
        waitFor([&] { return s.fields().connection.status == MirrorConnection::Status::unavailable; }));
    ask(QStringLiteral("anyone there?"));
    ASSERT_TRUE(waitFor([&] {
        return s.fields().assistantNotice &&
               s.fields().assistantNotice->text ==
                   "The daemon is not running, so the assistant could not start.";
    })) << (s.fields().assistantNotice ? s.fields().assistantNotice->text : "no notice");
    EXPECT_EQ(input()->toPlainText(), QStringLiteral("anyone there?"));
    shot("assistant_daemon_stopped");
}

// A delete_recording of a corv record recording asks on the card; a double click on Decline sends
// one answer. Then corv deletes the conversation from another terminal: "gone", one notice, and the
// next Return starts a new one.
TEST_F(AssistantE2ETest, TheCardIsDeclinedOnceAndADeletedConversationStartsAnew) {
    AppSession& s = *session;
    setUpAssistant();
    std::string recording;
    ASSERT_NO_FATAL_FAILURE(recordFromTerminal(&recording));
    std::string out;
    QWidget* card = askToDelete(recording, "kept");
    ASSERT_TRUE(card) << testing::fileText(appLog);
    EXPECT_EQ(in<QLabel>(*card, "assistant.card.question")->text(),
              QStringLiteral("The assistant wants to delete a recording."));
    EXPECT_EQ(in<QLabel>(*card, "assistant.card.note")->text(),
              QStringLiteral("Its files go with it, and this cannot be undone."));
    auto* decline = in<QAbstractButton>(*card, "assistant.decline");
    ASSERT_TRUE(laidOut(decline));
    shot("assistant_card");
    // A person's double click: two clicks within the double-click time (Qt makes the second press a
    // double click).
    QTest::mouseClick(decline, Qt::LeftButton);
    QTest::mouseClick(decline, Qt::LeftButton, {}, QPoint(), 10);
    ASSERT_TRUE(idleWith(2)) << testing::fileText(appLog);
    const v1::Turn reply = s.fields().conversation->turns(1);
    ASSERT_EQ(reply.tools_size(), 1);
    StepView* declined = nullptr;
    ASSERT_TRUE(waitFor([&] { return (declined = step(reply.tools(0).call_id())) != nullptr; }));
    EXPECT_TRUE(waitFor([&] { return declined->step().stateWord() == "declined"; }))
        << declined->step().stateWord();
    EXPECT_EQ(testing::countStarting(testing::messages(appLog), "assistant: declined c"), 1u);
    ASSERT_EQ(testing::runBeside(*daemon, {corv, "--json", "recordings"}, &out, 60s), 0) << out;
    EXPECT_NE(out.find(recording), std::string::npos) << "the recording stays";

    // Deleted from another terminal. The daemon ends the conversation before it deletes it, and a
    // watch that saw it ended is not reopened: the header reads "ended", or "gone" when the watch
    // was reopened in between; the notice shows once at most.
    const std::string id = s.fields().conversation->conversation_id();
    ASSERT_EQ(testing::runBeside(*daemon, {corv, "ask", "--delete", id, "--yes"}, &out, 60s), 0) << out;
    ASSERT_TRUE(waitFor([&] {
        return stateWord() == QStringLiteral("gone") || stateWord() == QStringLiteral("ended");
    })) << stateWord().toStdString();
    QTest::qWait(500);
    const QString forgotten = QString::fromUtf8(AssistantWords::forgotten.data(),
                                                static_cast<qsizetype>(AssistantWords::forgotten.size()));
    int notices = 0;
    for (QLabel* l : app->window().assistantColumn()->findChildren<QLabel*>()) {
        notices += l->isVisible() && l->text() == forgotten ? 1 : 0;
    }
    EXPECT_LE(notices, 1);
    EXPECT_EQ(notices == 1, stateWord() == QStringLiteral("gone"));
    writeScript({{{"text", "anew"}}});
    ask(QStringLiteral("hello again"));
    ASSERT_TRUE(waitFor([&] {
        const auto& c = s.fields().conversation;
        return c && c->conversation_id() != id && c->turns_size() == 2 && c->turns(1).text() == "anew";
    })) << testing::fileText(appLog);
    EXPECT_EQ(testing::countStarting(testing::messages(appLog), "assistant: started conv_"), 2u);
}

// A recording the library lists, deleted by the assistant once Allow is pressed on its card: the
// daemon tells no client of the delete, and the library's page lets the row go all the same, as corv
// no longer lists it, with no delete made in the app.
TEST_F(AssistantE2ETest, ARecordingTheAssistantDeletesLeavesTheLibrarysPage) {
    AppSession& s = *session;
    setUpAssistant();
    std::string recording;
    ASSERT_NO_FATAL_FAILURE(recordFromTerminal(&recording));
    std::string out;
    const auto listed = [&] {
        const auto& all = s.fields().recordings;
        return std::any_of(all.begin(), all.end(),
                           [&](const RecordingSummary& r) { return r.jobID == recording; });
    };

    // The library, its channel picked: the page shows the recording's part.
    QTest::mouseClick(in(app->window(), "toolbar.place.library"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return s.fields().place == WindowPlace::library; }));
    auto* body = in<LibraryBody>(app->window(), "LibraryBody");
    ASSERT_TRUE(body);
    const QString channel = QStringLiteral("library.channel.446100000");
    PageView* rows = body->page()->list();
    const auto shows = [&] { return !rows->rectOf(QStringLiteral("library.part.0")).isEmpty(); };
    ASSERT_TRUE(waitFor([&] { return listed() && !body->sidebar()->list()->rectOf(channel).isEmpty(); }))
        << testing::fileText(appLog);
    QTest::mouseClick(body->sidebar()->list()->viewport(), Qt::LeftButton, {},
                      body->sidebar()->list()->rectOf(channel).center());
    ASSERT_TRUE(waitFor(shows)) << testing::fileText(appLog);

    QWidget* card = askToDelete(recording, "deleted");
    ASSERT_TRUE(card) << testing::fileText(appLog);
    auto* allow = in<QAbstractButton>(*card, "assistant.allow");
    ASSERT_TRUE(laidOut(allow));
    QTest::mouseClick(allow, Qt::LeftButton);
    ASSERT_TRUE(idleWith(2)) << testing::fileText(appLog);
    const v1::Turn reply = s.fields().conversation->turns(1);
    ASSERT_EQ(reply.tools_size(), 1);
    EXPECT_EQ(reply.tools(0).state(), v1::TOOL_CALL_DONE);
    EXPECT_FALSE(reply.tools(0).is_error()) << reply.tools(0).result_text();
    ASSERT_EQ(testing::runBeside(*daemon, {corv, "--json", "recordings"}, &out, 60s), 0) << out;
    EXPECT_EQ(out.find(recording), std::string::npos) << "the daemon deleted it: " << out;

    EXPECT_TRUE(waitFor([&] { return !listed() && !shows(); })) << testing::fileText(appLog);
    EXPECT_TRUE(waitFor([&] { return body->page()->notice()->isVisible(); }));
    EXPECT_TRUE(body->page()->notice()->text().startsWith(
        QStringLiteral("Nothing is kept on this channel any more.")))
        << body->page()->notice()->text().toStdString();
    shot("assistant_deleted_recording");
}

} // namespace
} // namespace corvane::app

int main(int argc, char** argv) {
    corvane::app::testing::useGLDisplay();
    QApplication app(argc, argv);
    // Qt took the locale from the environment; numbers are read and written the C way, as the app does.
    const corvane::testing::ScopedLocale numbers(LC_NUMERIC, "C");
    corvane::app::Theme::applyTo(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

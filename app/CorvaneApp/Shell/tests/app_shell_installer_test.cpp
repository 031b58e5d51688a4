/*
 * Takes the install menu item through one continuous story on a real /usr/local/bin: a first
 * install, a repeat, a foreign file in the way, a dismissed and a failed pkexec, and the offer of
 * the user's own directory. Installing starts the app on a given tree, and its install() waits out
 * one run and returns the words of the box it left. The steps build on each other through the link
 * on disk and the growing count of pkexec calls, so their order matters. Without
 * CORVANE_INSTALLER_TREE the test is skipped before it touches the disk.
 */
#include "SessionHarness.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/InstallerAlerts.hpp"
#include "Shell/MainWindow.hpp"
#include "Shell/MenuState.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace corvane::app;
using corvane::app::testing::SessionHarness;
namespace fs = std::filesystem;

// "Install CLI Tools…" driven through the menu. On this machine's own /usr/local/bin only inside
// installer_machine_check.sh, which gives the test a private /usr/local/bin, a root-owned tree and a
// stand-in pkexec first on PATH.
struct Installing {
    SessionHarness harness;
    std::unique_ptr<CorvaneApp> app;
    std::string tree;

    explicit Installing(const std::string& tree) : tree(tree) {
        CorvaneApp::Options options;
        options.updater = std::make_unique<NoUpdater>();
        options.gate = {tree + "/bin", std::nullopt, {}};
        // The paths are worked out from the process's own environment, and the last step looks for
        // its link under HOME.
        options.installPaths = CommandLineInstaller::paths(tree + "/bin", processEnvironment());
        app = std::make_unique<CorvaneApp>(std::make_unique<AppSession>(harness.services()), std::move(options));
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
    }

    // Each call is one line in the file, so the newlines are counted. A file that does not exist
    // yet reads as empty and gives 0.
    int pkexecCalls() const {
        std::ifstream in(tree + "/pkexec.calls");
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
    }

    // Runs the menu item to its end; the words of the box it left open, or none.
    std::optional<std::pair<std::string, std::string>> install(const char* boxName = InstallerAlerts::alertName) {
        QAction* item = app->menus().action(QStringLiteral("menu.installCLITools"));
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        // trigger() can return with the install still under way, so the queue is run until the
        // installer stops. The five minutes are only an upper limit.
        EXPECT_TRUE(harness.queue->runUntil([&] { return !app->installer().running(); }, std::chrono::minutes(5)));
        QCoreApplication::processEvents();
        EXPECT_TRUE(item->isEnabled());
        auto* box = app->window().findChild<QMessageBox*>(QString::fromLatin1(boxName));
        // A box that exists but is hidden counts as no box.
        if (!box || !box->isVisible()) {
            return std::nullopt;
        }
        // The words are copied out before the box is closed, since closing may be what gets it
        // deleted.
        std::pair<std::string, std::string> words{box->text().toStdString(), box->informativeText().toStdString()};
        box->done(QMessageBox::Cancel);
        // Deletes a box that is waiting for deferred deletion, which processEvents() alone may
        // leave standing. The next search by name then cannot come upon the old box.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return words;
    }
};

const std::pair<std::string, std::string> installed{"The corv command is installed",
                                                    "Run corv version in a new terminal."};

TEST(InstallerOnThisMachine, InstallCLITools) {
    const QByteArray tree = qgetenv("CORVANE_INSTALLER_TREE");
    if (tree.isEmpty()) {
        GTEST_SKIP() << "changes /usr/local/bin: runs only inside installer_machine_check.sh";
    }
    Installing in(tree.toStdString());
    const std::string source = in.tree + "/bin/corv";
    const std::string link = "/usr/local/bin/corv";

    EXPECT_EQ(in.install(), installed);
    EXPECT_EQ(fs::read_symlink(link).string(), source);
    EXPECT_EQ(in.pkexecCalls(), 1);

    EXPECT_EQ(in.install(), installed) << "a second run finds the link";
    // Still 1: a link that already points at the source needs no permission.
    EXPECT_EQ(in.pkexecCalls(), 1);

    // The link has to go before the file is written: opening it for writing would follow it and
    // overwrite the tree's own corv.
    fs::remove(link);
    std::ofstream(link) << "someone's own corv\n";
    EXPECT_EQ(in.install(),
              (std::pair<std::string, std::string>{
                  "/usr/local/bin/corv already exists",
                  "Remove or rename the existing file, then choose Install CLI Tools again."}));
    EXPECT_EQ(in.pkexecCalls(), 1);
    // Clears the way, so that the next run gets as far as pkexec.
    fs::remove(link);

    // pkexec exits with 126 when the password dialog is dismissed and with 127 when permission is
    // not obtained. The first is the person's own choice and stays silent, the second is reported.
    qputenv("FAKE_PKEXEC_EXIT", "126");
    EXPECT_EQ(in.install(), std::nullopt) << "a dismissed password dialog shows nothing";
    EXPECT_EQ(in.pkexecCalls(), 2);
    // symlink_status looks at the link itself, so even a link to nothing would be noticed here.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    qputenv("FAKE_PKEXEC_EXIT", "127");
    EXPECT_EQ(in.install(), (std::pair<std::string, std::string>{"The corv command could not be installed",
                                                                 "pkexec could not get permission."}));
    qunsetenv("FAKE_PKEXEC_EXIT");

    // A tree its group can change is offered the user's own bin directory, without pkexec.
    ::chmod((in.tree + "/bin").c_str(), 0775);
    // The item is triggered by hand because install() waits for the end of the run before it looks
    // for a box, and this offer has to be answered in the middle of one.
    QAction* item = in.app->menus().action(QStringLiteral("menu.installCLITools"));
    item->trigger();
    QCoreApplication::processEvents();
    auto* offer = in.app->window().findChild<QMessageBox*>(QString::fromLatin1(InstallerAlerts::offerName));
    ASSERT_NE(offer, nullptr);
    EXPECT_NE(offer->informativeText().indexOf(QStringLiteral("/.local/bin/corv")), -1);
    EXPECT_FALSE(item->isEnabled()) << "disabled while the offer is open";
    auto* accept = offer->findChild<QAbstractButton*>(QStringLiteral("installer.offer.link"));
    ASSERT_NE(accept, nullptr);
    accept->click();
    ASSERT_TRUE(in.harness.queue->runUntil([&] { return !in.app->installer().running(); }, std::chrono::minutes(5)));
    QCoreApplication::processEvents();
    const std::string own = qgetenv("HOME").toStdString() + "/.local/bin/corv";
    EXPECT_EQ(fs::read_symlink(own).string(), source);
    // The three calls are the first install and the two failed ones, 126 and 127; the link in the
    // user's own directory adds none.
    EXPECT_EQ(in.pkexecCalls(), 3);
    ::chmod((in.tree + "/bin").c_str(), 0755);
}

} // namespace

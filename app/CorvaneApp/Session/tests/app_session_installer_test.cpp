/*
 * Tests the install of the corv command in its three stages: the choice made beforehand, the link
 * command, and the words told afterwards. The first and last are tables over decide and afterRun
 * and start no process. The middle one runs real shell commands in a temporary tree, with a script
 * in place of pkexec, and is judged by the link on disk, the recorded commands and the alerts. An
 * install that makes an offer stays in the running state until the offer is answered, so a test
 * has to answer it and turn the queue by hand.
 */
#include "CorvaneClient/Link/CommandLineTool.hpp"
#include "ManualMainQueue.hpp"
#include "Session/CommandLineInstaller.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using corvane::app::CommandLineInstaller;
using corvane::app::CommandLineTool;
using corvane::app::InstallerAlert;
using corvane::app::InstallerPrompt;
using corvane::tools::systemd::RunOutcome;
using Step = CommandLineInstaller::Step;
namespace fs = std::filesystem;

// Gives an empty string when the path is missing or is no symlink, because this form of
// read_symlink reports through the error code instead of throwing.
std::string readLink(const std::string& path) {
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

// Makes missing parent directories, so a caller can name a path in a tree that does not exist yet.
// The mode is set by chmod after the write, so the umask does not reduce it.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// A tree under /tmp: every source in it is one others could change, as /tmp is open to all.
struct Tree {
    corvane::testing::TempDir dir{"corv-install"};
    CommandLineInstaller::Paths paths{dir.path() + "/prefix/bin/corv", dir.path() + "/usr-local-bin/corv",
                                      dir.path() + "/home/.local/bin/corv"};
    Tree() {
        writeFile(paths.source, "#!/bin/sh\n", 0755);
        fs::create_directories(dir.path() + "/prefix/share/corvane");
        fs::create_directories(dir.path() + "/usr-local-bin");
        // A second tree with its own bin/corv and share/corvane. A link into it may be replaced,
        // while a link to /nowhere/corv is refused.
        fs::create_directories(dir.path() + "/other/share/corvane");
        writeFile(dir.path() + "/other/bin/corv", "#!/bin/sh\n", 0755);
    }
};

// Each row arranges a fresh Tree and compares the step and alert that decide returns. The flag
// picks the question: false asks about the shared destination, true about the user's own link. For
// an untouched tree, false gives offerOwnLink and true gives linkOwn.
TEST(CommandLineInstallerTest, DecidesBeforeAnythingRuns) {
    struct Case {
        const char* name;
        std::function<void(Tree&)> arrange;
        bool ownLink;
        Step step;
        InstallerAlert alert;
    };
    const InstallerAlert installed{"The corv command is installed", "Run corv version in a new terminal."};
    const std::vector<Case> cases = {
        {"no corv beside the app", [](Tree& t) { fs::remove(t.paths.source); }, false, Step::tell,
         {"This build does not include corv", "Install Corvane's corv program, then try again."}},
        {"already linked", [](Tree& t) { fs::create_symlink(t.paths.source, t.paths.destination.c_str()); },
         false, Step::tell, installed},
        {"a file in the way",
         [](Tree& t) { writeFile(t.paths.destination, "x"); }, false, Step::tell,
         {"", "Remove or rename the existing file, then choose Install CLI Tools again."}},
        {"not executable", [](Tree& t) { ::chmod(t.paths.source.c_str(), 0644); }, false, Step::tell,
         {"The corv command could not be installed", "the bundled corv command is not executable."}},
        {"a tree others can change is offered the user's own link", [](Tree&) {}, false, Step::offerOwnLink,
         {"corv can be linked for your account only", ""}},
        {"the user's own link already made needs no offer",
         [](Tree& t) {
             fs::create_directories(fs::path(t.paths.ownDestination).parent_path());
             fs::create_symlink(t.paths.source, t.paths.ownDestination);
         },
         false, Step::tell, installed},
        {"the user's own link", [](Tree&) {}, true, Step::linkOwn, {}},
        {"the user's own link over another install tree's",
         [](Tree& t) {
             fs::create_directories(fs::path(t.paths.ownDestination).parent_path());
             fs::create_symlink(t.dir.path() + "/other/bin/corv", t.paths.ownDestination);
         },
         true, Step::linkOwn, {}},
        {"a file where the user's own link goes",
         [](Tree& t) { writeFile(t.paths.ownDestination, "x"); }, true, Step::tell,
         {"", "Remove or rename the existing file, then choose Install CLI Tools again."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        c.arrange(t);
        const auto d = CommandLineInstaller::decide(t.paths, c.ownLink);
        EXPECT_EQ(d.step, c.step);
        const std::string& destination = c.ownLink ? t.paths.ownDestination : t.paths.destination;
        // An empty message beside a filled informative text stands for a file in the way. Its
        // message holds the temporary path, so it is built here from the destination that ownLink
        // selects.
        const std::string message = c.alert.message.empty() && c.step == Step::tell && !c.alert.informative.empty()
                                        ? destination + " already exists"
                                        : c.alert.message;
        EXPECT_EQ(d.alert.message, message);
        // The offer names paths of the temporary tree, so both are searched for in its text
        // instead of comparing a whole sentence.
        if (c.step == Step::offerOwnLink) {
            EXPECT_NE(d.alert.informative.find(t.paths.source), std::string::npos) << d.alert.informative;
            EXPECT_NE(d.alert.informative.find(t.paths.ownDestination), std::string::npos) << d.alert.informative;
        } else {
            EXPECT_EQ(d.alert.informative, c.alert.informative);
        }
    }
}

// The opposite of Tree: the source passes the ownership check, so no offer is needed. Since decide
// alone is called, no link is made and no permission is asked for.
TEST(CommandLineInstallerTest, ARootOwnedSourceIsLinkedForEveryone) {
    // /bin/sh and the directories above it are root's and closed to others on every Debian system.
    corvane::testing::TempDir dir{"corv-install"};
    const CommandLineInstaller::Paths paths{"/bin/sh", dir.path() + "/corv", dir.path() + "/own/corv"};
    EXPECT_EQ(CommandLineInstaller::decide(paths, false).step, Step::linkForEveryone);
}

// The privileged flag decides how a status is read. With pkexec, 126 means the dialog was
// dismissed, which gives nullopt, and 127 that permission was not obtained. For the user's own
// link 126 is an ordinary failure and its words are shown.
TEST(CommandLineInstallerTest, WordsAfterTheRun) {
    struct Case {
        const char* name;
        RunOutcome outcome;
        bool privileged;
        std::optional<InstallerAlert> expected;
    };
    const std::string failed = "The corv command could not be installed";
    // The outcome of a command that started and exited by itself. Of several error lines the last
    // becomes the alert's text, without its newline and with a full stop added.
    auto ended = [](int status, std::string errors = {}) {
        RunOutcome o;
        o.status = status;
        o.errors = std::move(errors);
        return o;
    };
    RunOutcome notStarted;
    notStarted.startError = ENOENT;
    RunOutcome late;
    // A failing status is set as well, yet the expected words speak of the 5 minutes, so the
    // timeout must take precedence over the status.
    late.timedOut = true;
    late.status = 137;
    const std::vector<Case> cases = {
        {"linked", ended(0), true, InstallerAlert{"The corv command is installed", "Run corv version in a new terminal."}},
        {"dismissed", ended(126), true, std::nullopt},
        {"no permission", ended(127), true, InstallerAlert{failed, "pkexec could not get permission."}},
        {"a refusal of the script, its last line",
         ended(73, "ln: warning\nanother file already uses /usr/local/bin/corv\n"), true,
         InstallerAlert{failed, "another file already uses /usr/local/bin/corv."}},
        {"a failure without words", ended(1), true, InstallerAlert{failed, "pkexec refused the change."}},
        {"pkexec missing", notStarted, true, InstallerAlert{failed, "pkexec could not be run."}},
        {"the bound passed", late, true, InstallerAlert{failed, "pkexec did not finish within 5 minutes."}},
        {"126 from the user's own link is no dismissal", ended(126, "sh: 1: denied\n"), false,
         InstallerAlert{failed, "sh: 1: denied."}},
        {"the user's own link failing silently", ended(1), false,
         InstallerAlert{failed, "the link could not be made."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommandLineInstaller::afterRun(c.outcome, c.privileged), c.expected) << c.name;
    }
}

// Keeps the answer callback instead of calling it, which holds the installer in the open offer
// until the test decides.
struct RecordingPrompt : InstallerPrompt {
    std::vector<InstallerAlert> told;
    std::vector<InstallerAlert> offered;
    std::function<void(bool)> answer;
    void tell(const InstallerAlert& alert) override { told.push_back(alert); }
    void offerOwnLink(const InstallerAlert& alert, std::function<void(bool)> a) override {
        offered.push_back(alert);
        answer = std::move(a);
    }
};

// The installer over a temporary tree, its link command run for real with pkexec replaced by a
// stand-in script; before each run a hook may change the tree, as another program could.
struct Installing {
    Tree tree;
    std::shared_ptr<corvane::app::testing::ManualMainQueue> queue =
        std::make_shared<corvane::app::testing::ManualMainQueue>();
    std::shared_ptr<corvane::app::CallPool> calls = std::make_shared<corvane::app::CallPool>(1);
    std::shared_ptr<RecordingPrompt> prompt = std::make_shared<RecordingPrompt>();
    std::string fakePkexec = tree.dir.path() + "/pkexec";
    // The commands as the installer asked for them, saved before pkexec is swapped for the script,
    // so a test can see whether raised rights were requested.
    std::vector<std::vector<std::string>> runs;
    // Called after decide has agreed and before the command starts, so a test can change the tree
    // between check and link.
    std::function<void()> beforeRun;
    std::unique_ptr<CommandLineInstaller> installer;
    int runningChanges = 0;

    // The default body acts as a pkexec that grants permission: it runs its arguments, and the
    // quoted "$@" keeps each one whole.
    explicit Installing(const std::string& pkexecBody = "exec \"$@\"") {
        writeFile(fakePkexec, "#!/bin/sh\n" + pkexecBody + "\n", 0755);
        installer = std::make_unique<CommandLineInstaller>(
            queue, calls, tree.paths, prompt, [this](std::vector<std::string> argv) {
                runs.push_back(argv);
                if (beforeRun) {
                    beforeRun();
                }
                // The command for the user's own link does not begin with pkexec and runs
                // unchanged. Replacing the name for the privileged one keeps a real permission
                // dialog from opening.
                if (!argv.empty() && argv[0] == "pkexec") {
                    argv[0] = fakePkexec;
                }
                return corvane::tools::systemd::runAndWait(argv, std::chrono::milliseconds(60000));
            });
        installer->onRunningChanged = [this] { ++runningChanges; };
    }
    // The pool is stopped before the members are destroyed, because the run callback holds this
    // and uses runs, beforeRun and fakePkexec.
    ~Installing() { calls->stop(std::chrono::milliseconds(5000)); }

    // Runs an install to its end; with the offer accepted or declined when one is made.
    void install(std::optional<bool> acceptOffer = std::nullopt) {
        installer->install();
        if (acceptOffer && prompt->answer) {
            // Taken out of the prompt before the call, so a later install cannot answer the same
            // offer again.
            auto answer = std::exchange(prompt->answer, nullptr);
            answer(*acceptOffer);
        }
        // The queue must be turned for the run to end. An offer left unanswered would keep
        // running() true, so a call without an answer suits paths that make no offer.
        ASSERT_TRUE(queue->runUntil([&] { return !installer->running(); }));
        queue->runQueued();
    }
};

// Each block is a full install with an offer to answer. Where beforeRun changes the tree, decide
// has already agreed, so a refusal shows that the link command checks again.
TEST(CommandLineInstallerTest, LinksThroughTheScriptAndReportsEachOutcome) {
    const std::string failed = "The corv command could not be installed";
    const InstallerAlert installed{"The corv command is installed", "Run corv version in a new terminal."};
    {
        SCOPED_TRACE("the user's own link, made and then found");
        Installing in;
        in.install(true);
        ASSERT_EQ(in.prompt->offered.size(), 1u);
        EXPECT_EQ(readLink(in.tree.paths.ownDestination), in.tree.paths.source);
        EXPECT_EQ(in.prompt->told, (std::vector<InstallerAlert>{installed}));
        ASSERT_EQ(in.runs.size(), 1u);
        EXPECT_NE(in.runs[0][0], "pkexec");
        EXPECT_EQ(in.runningChanges, 2);
        // No answer is passed because decide finds the link and tells at once: told grows to 2
        // while runs and offered stay at 1.
        in.install();
        EXPECT_EQ(in.runs.size(), 1u) << "nothing runs for a link already made";
        EXPECT_EQ(in.prompt->told.size(), 2u);
        EXPECT_EQ(in.prompt->offered.size(), 1u);
    }
    {
        SCOPED_TRACE("the offer declined");
        Installing in;
        in.install(false);
        EXPECT_TRUE(in.runs.empty());
        EXPECT_TRUE(in.prompt->told.empty());
        EXPECT_FALSE(fs::symlink_status(in.tree.paths.ownDestination).type() != fs::file_type::not_found);
    }
    {
        SCOPED_TRACE("a file that appears between the check and the link is left alone");
        Installing in;
        // The words expected below are "another file already uses", not the "already exists" of
        // decide, so they tell which of the two checks refused.
        in.beforeRun = [&] { writeFile(in.tree.paths.ownDestination, "mine"); };
        in.install(true);
        std::ifstream kept(in.tree.paths.ownDestination);
        std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "mine");
        EXPECT_EQ(in.prompt->told,
                  (std::vector<InstallerAlert>{{failed, "another file already uses " + in.tree.paths.ownDestination + "."}}));
    }
    {
        SCOPED_TRACE("a foreign link that appears before the link is refused");
        Installing in;
        in.beforeRun = [&] {
            fs::create_directories(fs::path(in.tree.paths.ownDestination).parent_path());
            // The target does not exist, so a check that followed the link would find nothing in
            // the way. The link itself has to be noticed and kept.
            fs::create_symlink("/nowhere/corv", in.tree.paths.ownDestination);
        };
        in.install(true);
        EXPECT_EQ(readLink(in.tree.paths.ownDestination), "/nowhere/corv");
        EXPECT_EQ(in.prompt->told, (std::vector<InstallerAlert>{
                                       {failed, "another symlink already uses " + in.tree.paths.ownDestination + "."}}));
    }
    {
        SCOPED_TRACE("the source made unexecutable before the link");
        Installing in;
        in.beforeRun = [&] { ::chmod(in.tree.paths.source.c_str(), 0644); };
        in.install(true);
        EXPECT_EQ(in.prompt->told, (std::vector<InstallerAlert>{{failed, "the bundled corv command is not executable."}}));
    }
    {
        SCOPED_TRACE("another install tree's link is replaced");
        Installing in;
        fs::create_directories(fs::path(in.tree.paths.ownDestination).parent_path());
        fs::create_symlink(in.tree.dir.path() + "/other/bin/corv", in.tree.paths.ownDestination);
        in.install(true);
        EXPECT_EQ(readLink(in.tree.paths.ownDestination), in.tree.paths.source);
        EXPECT_EQ(in.prompt->told, (std::vector<InstallerAlert>{installed}));
    }
}

// The privileged link: the paths reach the script as pkexec's arguments only, never as its text.
TEST(CommandLineInstallerTest, ThePrivilegedLinkAndPkexecAnswers) {
    struct Case {
        const char* name;
        std::string pkexecBody;
        std::vector<InstallerAlert> told;
        bool linked;
    };
    const std::string failed = "The corv command could not be installed";
    const std::vector<Case> cases = {
        {"granted", "exec \"$@\"", {{"The corv command is installed", "Run corv version in a new terminal."}}, true},
        {"dismissed", "exit 126", {}, false},
        {"not permitted", "echo 'Error executing command as another user: Not authorized' >&2; exit 127",
         {{failed, "pkexec could not get permission."}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        const std::string fake = t.dir.path() + "/pkexec";
        writeFile(fake, "#!/bin/sh\n" + c.pkexecBody + "\n", 0755);
        const std::string odd = t.dir.path() + "/it's \"a\" \\tree $(touch pwned)/bin/corv";
        writeFile(odd, "#!/bin/sh\n", 0755);
        // This directory is not made here, so in the granted row the script has to create it, with
        // the space in its name.
        const std::string destination = t.dir.path() + "/missing dir/corv";
        auto argv = CommandLineTool::installCommand(odd, destination);
        // With sh -c, the word after the script becomes $0, so corv-link is the name, the odd
        // source is $1 and the destination $2. The shell does not parse arguments as code, so the
        // quotes and the $(touch pwned) stay plain characters; an expansion would leave the file
        // looked for below.
        ASSERT_EQ(argv, (std::vector<std::string>{"pkexec", "/bin/sh", "-c", CommandLineTool::linkScript,
                                                  "corv-link", odd, destination}));
        argv[0] = fake;
        const auto outcome = corvane::tools::systemd::runAndWait(argv, std::chrono::milliseconds(60000));
        const auto alert = CommandLineInstaller::afterRun(outcome, true);
        EXPECT_EQ(alert ? std::vector<InstallerAlert>{*alert} : std::vector<InstallerAlert>{}, c.told);
        EXPECT_EQ(readLink(destination), c.linked ? odd : "");
        EXPECT_FALSE(fs::exists("pwned"));
    }
}

// An open offer already counts as running, so the second install() makes no further offer.
TEST(CommandLineInstallerTest, OnlyOneInstallAtATime) {
    Installing in;
    in.installer->install();
    ASSERT_TRUE(in.installer->running());
    in.installer->install();
    EXPECT_EQ(in.prompt->offered.size(), 1u);
    auto answer = std::exchange(in.prompt->answer, nullptr);
    // Declining ends the install within this call, which is why running() is read next without
    // turning the queue.
    answer(false);
    EXPECT_FALSE(in.installer->running());
    EXPECT_TRUE(in.runs.empty());
}

} // namespace

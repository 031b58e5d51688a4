/*
 * Installs the corv command as a link, either for everyone through pkexec or for the user's own
 * account. install asks decide for the next step, then tells the user, offers the own link, or
 * starts link. That coroutine runs the command off the thread and passes its outcome to afterRun
 * for the alert. The running flag spans the offer and the command, so a second install meanwhile
 * does nothing.
 */
#include "Session/CommandLineInstaller.hpp"

#include "CorvaneClient/Link/CommandLineTool.hpp"

#include "common/Paths.hpp"

namespace corvane::app {

namespace {

const char* const notInstalled = "The corv command could not be installed";

InstallerAlert installedAlert() {
    return {"The corv command is installed", "Run corv version in a new terminal."};
}

// The last line the command wrote to standard error, without its line feed.
std::string lastLine(const std::string& text) {
    // Trailing line ends are skipped first. For "first\nsecond\n" the end lands on the final "d"
    // and the search back finds the feed after "first", giving "second". Text with nothing but
    // line ends gives an empty string.
    std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

} // namespace

// An unset or empty HOME falls back to common::HomeDirectory().
CommandLineInstaller::Paths CommandLineInstaller::paths(const std::string& executableDir, const Environment& env) {
    const std::string home = hasNonEmpty(env, "HOME") ? env.at("HOME") : common::HomeDirectory();
    return {CommandLineTool::sourcePath(executableDir), CommandLineTool::destinationPath,
            home + "/.local/bin/corv"};
}

// Picks the step from the state of the source and the chosen destination, without making a link.
// With ownLink true the result is either tell or linkOwn, since that path returns before the
// offer; this also keeps the nested call below one level deep.
CommandLineInstaller::Decision CommandLineInstaller::decide(const Paths& paths, bool ownLink) {
    const std::string& destination = ownLink ? paths.ownDestination : paths.destination;
    switch (CommandLineTool::status(paths.source, destination)) {
    case CommandLineTool::Status::unavailable:
        return {Step::tell,
                {"This build does not include corv", "Install Corvane's corv program, then try again."}};
    case CommandLineTool::Status::installed:
        return {Step::tell, installedAlert()};
    case CommandLineTool::Status::conflict:
        return {Step::tell,
                {destination + " already exists",
                 "Remove or rename the existing file, then choose Install CLI Tools again."}};
    case CommandLineTool::Status::missing:
    // Nothing at the destination and something replaceable are handled alike: both go on to the
    // checks below.
    case CommandLineTool::Status::replaceable:
        break;
    }
    if (auto refusal = CommandLineTool::preflight(paths.source, destination)) {
        return {Step::tell, {notInstalled, refusal->message + "."}};
    }
    if (ownLink) {
        return {Step::linkOwn, {}};
    }
    if (auto unsafe = CommandLineTool::unsafeSource(paths.source)) {
        // A link the user already made needs no offer.
        const Decision own = decide(paths, true);
        // Comparing alerts singles out the installed case from other tell results. If the user's
        // own path holds a conflicting file, the offer is still made, and the conflict is told
        // once the offer is accepted.
        if (own.step == Step::tell && own.alert == installedAlert()) {
            return own;
        }
        return {Step::offerOwnLink,
                {"corv can be linked for your account only",
                 *unsafe + ". Link it as " + paths.ownDestination + " instead, which needs no password?"}};
    }
    return {Step::linkForEveryone, {}};
}

// Start failures and timeouts are settled before the exit status is looked at. The two pkexec
// statuses count only for a privileged run; otherwise the last line of standard error is used,
// with a general message if there is none.
std::optional<InstallerAlert> CommandLineInstaller::afterRun(const tools::systemd::RunOutcome& outcome,
                                                             bool privileged) {
    if (outcome.startError) {
        return InstallerAlert{notInstalled, privileged ? "pkexec could not be run." : "/bin/sh could not be run."};
    }
    if (outcome.timedOut) {
        return InstallerAlert{notInstalled, "pkexec did not finish within 5 minutes."};
    }
    if (outcome.status == 0) {
        return installedAlert();
    }
    if (privileged && CommandLineTool::userDismissed(outcome.status)) {
        // The user closed the password prompt on purpose, so no alert follows.
        return std::nullopt;
    }
    if (privileged && CommandLineTool::notPermitted(outcome.status)) {
        return InstallerAlert{notInstalled, "pkexec could not get permission."};
    }
    const std::string said = lastLine(outcome.errors);
    if (!said.empty()) {
        return InstallerAlert{notInstalled, said + "."};
    }
    return InstallerAlert{notInstalled, privileged ? "pkexec refused the change." : "the link could not be made."};
}

CommandLineInstaller::Runner CommandLineInstaller::defaultRunner() {
    return [](const std::vector<std::string>& argv) {
        return tools::systemd::runAndWait(argv, std::chrono::duration_cast<std::chrono::milliseconds>(bound));
    };
}

CommandLineInstaller::CommandLineInstaller(std::shared_ptr<MainQueue> queue, std::shared_ptr<CallPool> calls,
                                           Paths paths, std::shared_ptr<InstallerPrompt> prompt, Runner runner)
    : queue_(std::move(queue)), calls_(std::move(calls)), paths_(std::move(paths)), prompt_(std::move(prompt)),
      runner_(std::move(runner)) {}

CommandLineInstaller::~CommandLineInstaller() {
    *alive_ = false;
}

void CommandLineInstaller::setRunning(bool running) {
    // Listeners hear of real changes only, not of a repeated value.
    if (running_ == running) {
        return;
    }
    running_ = running;
    if (onRunningChanged) {
        onRunningChanged();
    }
}

void CommandLineInstaller::install() {
    if (running_) {
        return;
    }
    const Decision decision = decide(paths_, false);
    switch (decision.step) {
    case Step::tell:
        prompt_->tell(decision.alert);
        return;
    case Step::linkForEveryone:
    case Step::linkOwn:
        setRunning(true);
        task_ = link(decision.step == Step::linkForEveryone);
        return;
    case Step::offerOwnLink:
        // Set before the prompt opens, so install can't put up a second offer while this one
        // awaits its answer.
        setRunning(true);
        // The answer may arrive after this object is destroyed. The weak pointer and the flag are
        // both checked before any member is used.
        prompt_->offerOwnLink(decision.alert, [this, alive = std::weak_ptr<bool>(alive_)](bool accepted) {
            if (auto a = alive.lock(); !a || !*a) {
                return;
            }
            if (!accepted) {
                setRunning(false);
                return;
            }
            // Looked at afresh: the answer may come long after the offer.
            const Decision own = decide(paths_, true);
            // Anything but linkOwn is a tell here, so its alert is filled in.
            if (own.step != Step::linkOwn) {
                setRunning(false);
                prompt_->tell(own.alert);
                return;
            }
            task_ = link(false);
        });
        return;
    }
}

Task<> CommandLineInstaller::link(bool privileged) {
    const std::vector<std::string> argv = CommandLineTool::installCommand(
        paths_.source, privileged ? paths_.destination : paths_.ownDestination, privileged);
    // Copied into the coroutine's frame before it suspends, so the check after the wait need not
    // read a member of an object that may be gone.
    const std::weak_ptr<bool> alive = alive_;
    // The runner and arguments are captured by value, so the call on the pool does not reach into
    // this object.
    auto run = offThread(*queue_, *calls_, [runner = runner_, argv](std::stop_token) { return runner(argv); });
    tools::systemd::RunOutcome outcome;
    bool refused = false;
    try {
        outcome = co_await run;
    } catch (const CallRefused&) {
        refused = true;
    }
    // A refused call has no outcome to report, and a destroyed installer has no prompt to use, so
    // both end here.
    if (auto a = alive.lock(); refused || !a || !*a) {
        co_return;
    }
    // Cleared before the alert is shown, so install is available again by the time the user reads
    // it.
    setRunning(false);
    if (auto alert = afterRun(outcome, privileged)) {
        prompt_->tell(*alert);
    }
}

} // namespace corvane::app

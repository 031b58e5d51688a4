#pragma once

#include "CorvaneClient/Link/CallPool.hpp"
#include "CorvaneClient/Link/Environment.hpp"
#include "CorvaneClient/Link/MainQueue.hpp"
#include "CorvaneClient/Link/Task.hpp"

#include "pkg/systemd/RunAndWait.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app {

// One alert of the installer: a message, an informative text and one "OK" button.
struct InstallerAlert {
    std::string message;
    std::string informative;
    bool operator==(const InstallerAlert&) const = default;
};

// How the installer talks to the user. Both calls return at once; the answer comes later.
class InstallerPrompt {
public:
    virtual ~InstallerPrompt() = default;
    virtual void tell(const InstallerAlert& alert) = 0;
    // Offers the link in the user's own bin directory; answer(true) makes it.
    virtual void offerOwnLink(const InstallerAlert& alert, std::function<void(bool)> answer) = 0;
};

// Makes the corv beside the app reachable from a terminal: /usr/local/bin/corv through pkexec when the
// tree it points into is root's alone, else, when the user agrees, ~/.local/bin/corv without rights.
class CommandLineInstaller {
public:
    // pkexec waits for the user's password; it gets this long.
    static constexpr std::chrono::minutes bound{5};

    struct Paths {
        std::string source;
        std::string destination;
        std::string ownDestination;
    };
    // <exe dir>/corv, /usr/local/bin/corv and <home>/.local/bin/corv.
    static Paths paths(const std::string& executableDir, const Environment& env);

    // What install() does first, before anything runs.
    enum class Step { tell, linkForEveryone, offerOwnLink, linkOwn };
    struct Decision {
        Step step;
        // The alert to tell or the offer to make; empty for the link steps.
        InstallerAlert alert;
        bool operator==(const Decision&) const = default;
    };
    // For /usr/local/bin/corv when ownLink is false, else for the user's own link.
    static Decision decide(const Paths& paths, bool ownLink);

    // The alert after the link command ran; none after a dismissed authentication.
    static std::optional<InstallerAlert> afterRun(const tools::systemd::RunOutcome& outcome, bool privileged);

    // Runs a link command to its end within the bound (the call pool's thread blocks, not the GUI's).
    using Runner = std::function<tools::systemd::RunOutcome(const std::vector<std::string>&)>;
    static Runner defaultRunner();

    CommandLineInstaller(std::shared_ptr<MainQueue> queue, std::shared_ptr<CallPool> calls, Paths paths,
                         std::shared_ptr<InstallerPrompt> prompt, Runner runner = defaultRunner());
    ~CommandLineInstaller();
    CommandLineInstaller(const CommandLineInstaller&) = delete;
    CommandLineInstaller& operator=(const CommandLineInstaller&) = delete;

    // Starts an install unless one is under way; every outcome ends in an alert or, after a
    // dismissed authentication, in silence.
    void install();
    // From install() until its last alert is shown or the offer declined.
    bool running() const { return running_; }
    // Called on the main thread whenever running() changes.
    std::function<void()> onRunningChanged;

    const Paths& installPaths() const { return paths_; }

private:
    Task<> link(bool privileged);
    void setRunning(bool running);

    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<CallPool> calls_;
    Paths paths_;
    std::shared_ptr<InstallerPrompt> prompt_;
    Runner runner_;
    bool running_ = false;
    std::optional<Task<>> task_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvane::app

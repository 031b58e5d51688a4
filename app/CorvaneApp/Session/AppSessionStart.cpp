/*
 * Brings a session up: it readies the daemon's login service, dials the socket, and builds the
 * mirror, the write queue and the assistant on that one connection. Feed hooks and bookmarks are
 * set up before dialling, so they work even when the daemon cannot be reached. start() then stays
 * suspended for as long as the session runs, and can be called again after a failed dial.
 * Callbacks handed to other objects hold alive_ weakly and do nothing once the session is gone.
 */
#include "CorvaneClient/Assistant/AssistantController.hpp"
#include "CorvaneClient/Assistant/DefaultAssistantCalls.hpp"
#include "CorvaneClient/Link/ClientIdentity.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/DaemonMirror.hpp"
#include "CorvaneClient/Link/MirrorSource.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "Session/AppSession.hpp"
#include "Session/BookmarkWatch.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace corvane::app {

namespace {

std::string_view statusName(DaemonAgent::Status s) {
    switch (s) {
    case DaemonAgent::Status::notRegistered:
        return "notRegistered";
    case DaemonAgent::Status::enabled:
        return "enabled";
    case DaemonAgent::Status::requiresApproval:
        return "requiresApproval";
    case DaemonAgent::Status::notFound:
        return "notFound";
    }
    return "notFound";
}

std::string_view launchName(DaemonAgent::Launch l) {
    switch (l) {
    case DaemonAgent::Launch::connect:
        return "connect";
    case DaemonAgent::Launch::registerUnit:
        return "register";
    case DaemonAgent::Launch::askForApproval:
        return "askForApproval";
    }
    return "connect";
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Missing directories are made private (0700), as the daemon's own are; failures are left to the
// open that follows.
void makePrivateDirs(const std::string& dir) {
    struct stat st {};
    // An existing path ends the recursion, so its permissions are left as they are.
    if (dir.empty() || ::stat(dir.c_str(), &st) == 0) {
        return;
    }
    // Parents come first, as mkdir makes only the last step of a path. With only /a present,
    // /a/b/c makes /a/b and then itself. "/" and "." are their own parents, and the comparison
    // keeps them from recursing forever.
    if (const std::string parent = parentOf(dir); parent != dir) {
        makePrivateDirs(parent);
    }
    ::mkdir(dir.c_str(), 0700);
}

} // namespace

std::vector<std::chrono::steady_clock::duration> AppSession::mirrorBackoff() {
    using namespace std::chrono_literals;
    return {500ms, 1s, 2s, 5s};
}

std::vector<std::chrono::steady_clock::duration> AppSession::assistantBackoff() {
    using namespace std::chrono_literals;
    return {250ms, 1s, 2s, 5s};
}

Task<> AppSession::start() {
    if (f_.running || starting_) {
        co_return;
    }
    // Covers the time before f_.running is set. Without it, a second call arriving while the agent
    // is being prepared would dial again.
    starting_ = true;
    auto alive = alive_;
    if (!agentPrepared_) {
        // Set before the await and never cleared here, so a start repeated after a failed dial
        // does not go through registration again.
        agentPrepared_ = true;
        auto prepare = prepareAgent();
        co_await prepare;
        if (!*alive) {
            co_return;
        }
    }
    installFeedHooks();
    log("session", "start: socket " + f_.socketPath + ", log " +
                       (services_.log ? services_.log->filePath() : std::string()));
    // Off the GUI thread: a slow disk would hold the window before its first frame.
    spawn(reloadBookmarks());
    // One watch serves every later start, whereas the reload above runs each time.
    if (!watchStarted_) {
        watchStarted_ = true;
        watchBookmarks();
    }
    std::optional<std::string> lastBand = services_.preferences->text(AppPreferences::lastBand);
    store(Field::selectedBandID, f_.selectedBandID, std::move(lastBand));

    std::shared_ptr<DaemonConnection> daemon;
    try {
        daemon = DaemonConnection::open(f_.socketPath, ClientIdentity::app());
    } catch (...) {
        const CorvaneError error = CorvaneError::fromCurrentException();
        // The error is kept for display and starting_ is cleared, which lets a later call try
        // again.
        store(Field::startupError, f_.startupError, std::optional(error));
        log("session", "could not dial: " + error.description());
        logShownWords();
        starting_ = false;
        co_return;
    }
    store(Field::daemon, f_.daemon, daemon);
    store(Field::socketPath, f_.socketPath, daemon->socketPath());
    auto mirror = DaemonMirror::make(connectionSource(daemon), services_.queue, mirrorBackoff());
    // Installed before run(), so no change the mirror reports can come too early to be seen.
    mirror->setOnChange([this, weak = std::weak_ptr<bool>(alive_)](const DaemonMirror& m) {
        if (const auto a = weak.lock(); a && *a) {
            mirrorChanged(m);
        }
    });
    store(Field::mirror, f_.mirror, mirror);
    store(Field::writes, f_.writes, WriteCoalescer::make(writeTick, WriteCoalescer::connectionStream(daemon)));
    makeAssistant(std::make_shared<DefaultAssistantCalls>(daemon, services_.queue, waits_));

    // The mirror follows on its own until cancelled; the task holds it running until then.
    auto follow = [](AppSession* self, std::shared_ptr<bool> alive, std::shared_ptr<DaemonMirror> m) -> Task<> {
        m->run();
        // The long sleep is only a wait that can be cancelled: waking after a day starts the next
        // one. A cancelled sleep or an ended session leaves the loop, and the mirror, held by the
        // coroutine itself, can still be cancelled then.
        while (true) {
            auto wait = self->sleepFor(std::chrono::hours(24));
            const bool slept = co_await wait;
            if (!slept || !*alive) {
                break;
            }
        }
        m->cancel();
    };
    store(Field::running, f_.running, std::optional(follow(this, alive_, mirror)));
    starting_ = false;
    // Awaits its own copy of the task, so changing or clearing f_.running during the wait does not
    // pull it away.
    const Task<> running = *f_.running;
    co_await running;
}

// Returns without effect where no agent applies. Otherwise it looks at the machine's state,
// decides, and registers the unit only when the decision asks for it. The last status seen is
// stored for the session to show.
Task<> AppSession::prepareAgent() {
    const Environment env = services_.environment;
    if (!DaemonAgent::agentApplies(env) || !services_.agent) {
        co_return;
    }
    auto alive = alive_;
    auto agent = services_.agent;
    struct Look {
        DaemonAgent::Status status;
        bool sourceUnit;
        bool bundledUnit;
        std::optional<std::string> unsafe;
    };
    // All the lookups are made in one trip off the thread, so the decision rests on a single set
    // of answers. The lambda owns copies of the agent and the environment, and so does not need
    // the session.
    auto look = offThread([agent, env](std::stop_token) {
        return Look{agent->status(), DaemonAgent::sourceBuildUnitExists(env), agent->bundledUnitExists(),
                    agent->unsafePath()};
    });
    const Look seen = co_await look;
    if (!*alive) {
        co_return;
    }
    const auto launch = DaemonAgent::launch(env, seen.status, seen.sourceUnit, seen.bundledUnit);
    log("session", "agent: " + std::string(statusName(seen.status)) + ", " + std::string(launchName(launch)));
    store(Field::agentStatus, f_.agentStatus, std::optional(seen.status));
    if (launch != DaemonAgent::Launch::registerUnit) {
        co_return;
    }
    if (seen.unsafe) {
        // A login service that others could swap for their own program is not registered.
        log("session", "agent: not registering: " + *seen.unsafe + " can be changed by other users");
        store(Field::agentStatus, f_.agentStatus, std::optional(DaemonAgent::Status::notFound));
        co_return;
    }
    struct Registered {
        std::optional<std::string> failed;
        DaemonAgent::Status status;
    };
    auto registering = offThread([agent](std::stop_token) {
        // The exception is caught inside the worker so that the status is read afterwards in
        // either case, and what gets stored is what the system now reports.
        Registered r{std::nullopt, DaemonAgent::Status::notFound};
        try {
            agent->registerUnit();
        } catch (const std::exception& e) {
            r.failed = e.what();
        }
        r.status = agent->status();
        return r;
    });
    const Registered done = co_await registering;
    if (!*alive) {
        co_return;
    }
    if (done.failed) {
        log("session", "agent: could not register: " + *done.failed);
    }
    store(Field::agentStatus, f_.agentStatus, std::optional(done.status));
    log("session", "agent: registered, now " + std::string(statusName(done.status)));
    if (!done.failed && done.status == DaemonAgent::Status::enabled) {
        log("session", "agent: the engine now starts at login (systemd user unit com.quenlo.daemon.service)");
    }
}

// Takes the calls as an argument, so the controller is not tied to one way of reaching the daemon.
// The callbacks are all in place before the controller is stored in the session.
void AppSession::makeAssistant(std::shared_ptr<AssistantCalls> calls) {
    auto assistant = std::make_shared<AssistantController>(std::move(calls), AppViewTools::declarations(),
                                                           assistantBackoff(), services_.queue);
    assistant->performer = performerHandle_;
    const std::weak_ptr<bool> weak = alive_;
    assistant->onChange = [this, weak](const AssistantController& changed) {
        if (const auto a = weak.lock(); a && *a) {
            assistantChanged(changed);
        }
    };
    assistant->log = [this, weak](std::string_view line) {
        if (const auto a = weak.lock(); a && *a) {
            log("assistant", line);
        }
    };
    // A plain field: nothing observes the controller itself, only what it holds.
    f_.assistant = std::move(assistant);
}

void AppSession::assistantChanged(const AssistantController& controller) {
    // The daemon tells its clients of no deleted resource: the step that deleted a recording is
    // what says the listing is out of date.
    const bool deleted = deletesRecording(f_.conversation, controller.conversation());
    store(Field::conversation, f_.conversation, controller.conversation());
    setAssistantNotice(controller.notice());
    store(Field::assistantSending, f_.assistantSending, controller.sending());
    store(Field::assistantLost, f_.assistantLost, controller.isLost());
    if (deleted) {
        reloadRecordings();
    }
}

void AppSession::installFeedHooks() {
    const std::weak_ptr<bool> weak = alive_;
    // Asked again before each step of a hook, not once per hook, so a step that ends the session
    // keeps the following ones from running. Calling this method again merely assigns the hooks
    // anew.
    const auto here = [weak] {
        const auto a = weak.lock();
        return a && *a;
    };
    f_.captureLevel->onLevel = [this, here] {
        if (here()) {
            markClippedRows();
        }
        if (here()) {
            nameFailure();
        }
    };
    f_.audioLevels->onEnded = [this, here] {
        if (here()) {
            followAudioLevels();
        }
    };
    f_.telemetry->onMeter = [this, here](const v1::Meter& meter, double atSeconds) {
        // The reading is folded in before the audio levels and the on-air log entry are brought up
        // to date.
        if (here()) {
            foldReading(meter, atSeconds);
        }
        if (here()) {
            f_.audioLevels->meterChanged(meter);
        }
        if (here()) {
            logOnAirEntry();
        }
    };
}

void AppSession::watchBookmarks() {
    const std::string dir = parentOf(f_.bookmarks.path());
    // The directory has to exist before it can be watched. Watching it rather than the file means
    // the bookmarks file itself may still be absent.
    makePrivateDirs(dir);
    auto watch = BookmarkWatch::open(dir, [this, weak = std::weak_ptr<bool>(alive_)] {
        if (const auto a = weak.lock(); a && *a) {
            spawn(reloadBookmarks());
        }
    });
    // Without a watch the bookmarks read at start still stand, but later changes to them are not
    // followed.
    if (!watch) {
        return;
    }
    // The descriptor is read first, because the next line moves the watch away.
    store(Field::bookmarkWatchFD, f_.bookmarkWatchFD, watch->fd());
    store(Field::bookmarkWatch, f_.bookmarkWatch, std::move(watch));
}

} // namespace corvane::app

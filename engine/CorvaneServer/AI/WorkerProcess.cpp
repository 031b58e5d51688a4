/*
 * Runs corv as a child process in two ways: a key check, which is one key in and one answer line
 * out, and an assistant, which lives on as a ConversationWorker. A check finds the program, starts
 * it, registers the child with the cleanup, exchanges key and answer under one deadline and turns
 * the outcome into a CredentialCheck. The cleanup then takes the child over and gives it a grace
 * period on a single thread. Its mutex guards the draining flag and both lists of children. Checks
 * ask that flag before starting, when registering and when leaving, which is how a stop reaches
 * them.
 */
#include "CorvaneServer/AI/WorkerProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "CorvaneServer/AI/AssistantWorker.hpp"
#include "CorvaneServer/AI/RedactedLines.hpp"
#include "CorvaneServer/AI/Redaction.hpp"
#include "CorvaneServer/ChildProcess.hpp"
#include "CorvaneServer/DaemonEnvironment.hpp"
#include "CorvaneServer/RepairedUtf8.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/ThreadName.hpp"
#include "EngineCore/WallClock.hpp"

// POSIX leaves this declaration to the program; a header need not provide it.
extern char** environ;

namespace corvane::server {

namespace {

using corvane::v1::CredentialCheck;
using Clock = std::chrono::steady_clock;

// An answer line longer than this is not the worker's JSON line; reading stops there.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
// How long a check's child has to go after SIGTERM at the daemon's stop before SIGKILL.
constexpr std::chrono::milliseconds kStopGrace{1000};

// Leaves at_ns unset, since check() stamps what it returns.
CredentialCheck unavailable(std::string message) {
    CredentialCheck check;
    check.set_outcome(CredentialCheck::UNAVAILABLE);
    check.set_message(std::move(message));
    return check;
}

bool isExecutableFile(const std::string& path) {
    // A directory usually passes the X_OK test too, so the regular-file test is what refuses it.
    // stat() follows links, so a link to an executable is accepted.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The daemon's own environment, pointed at this daemon; a CORVANE_KEY_ON_STDIN the daemon inherited
// would make the worker read its key as a framed message.
ChildProcess::Environment checkEnvironment(const std::string& socketPath) {
    ChildProcess::Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Splits at the first "=", so "A=b=c" gives A the value "b=c". An entry without one is
        // dropped.
        const auto equals = text.find('=');
        if (equals != std::string_view::npos)
            environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    environment.erase("CORVANE_KEY_ON_STDIN");
    environment["CORVANE_SOCKET"] = socketPath;
    return environment;
}

// `line` is filled only for Kind::line. Kind::nothing covers a blank line, output that ended empty
// and a failed poll or read.
struct Answer {
    enum class Kind { line, nothing, timedOut } kind = Kind::nothing;
    std::string line;
};

Answer answerOf(std::string bytes) {
    const std::string text = repairedUtf8(bytes);
    const std::string_view line = trimmedBlanks(text);
    if (line.empty())
        return {};
    return {Answer::Kind::line, std::string(line)};
}

// Writes the key and reads the first line in one loop under one deadline: a child that never reads
// its input cannot hold the handler past the deadline, whatever the key's size.
Answer exchange(ChildProcess& child, const std::string& secret, Clock::time_point deadline) {
    std::string pending = secret + "\n";
    auto input = child.input();
    // poll() promises room for some bytes, not for the whole key; a blocking write of a long key
    // could still hang past the deadline.
    input->withDescriptor([](int fd) {
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return 0;
    });
    const int output = child.output();
    ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK);
    std::string read;
    while (true) {
        // Worked out anew each round, so a child that trickles bytes gains no time. The cast drops
        // fractions: 0.4 ms left counts as 0 and times out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return {Answer::Kind::timedOut, {}};
        pollfd fds[2] = {{output, POLLIN, 0}, {-1, POLLOUT, 0}};
        nfds_t count = 1;
        // The input is polled only while part of the key is unsent. An idle pipe is nearly always
        // writable, so polling it afterwards would make the loop spin.
        if (!pending.empty()) {
            fds[1].fd = input->withDescriptor([](int fd) { return fd; });
            count = fds[1].fd >= 0 ? 2 : 1;
        }
        // The extra millisecond makes up for the cast above, and the cap keeps the value within
        // int: 250 ms left waits up to 251, 30 s left waits 1000 and goes round again.
        const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
        if (ready < 0 && errno != EINTR)
            return {};
        if (ready <= 0)
            continue;
        if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            // A failed write is no answer of its own: the child's output decides.
            const ssize_t wrote = input->withDescriptor(
                [&](int fd) { return fd < 0 ? ssize_t(-1) : ::write(fd, pending.data(), pending.size()); });
            if (wrote > 0) {
                // A write may take only part: of 10 bytes with 4 taken, the last 6 wait for the
                // next round.
                pending.erase(0, static_cast<std::size_t>(wrote));
            } else if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
                // Nothing more can be sent, so the rest of the key is given up and the input
                // closed. Reading goes on, because the child may have answered before it closed
                // its end.
                pending.clear();
            }
            if (pending.empty())
                input->close();
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t got = ::read(output, buffer, sizeof buffer);
            // End of output also ends the line, so an answer without a newline still counts.
            if (got == 0)
                return answerOf(std::move(read));
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return answerOf(std::move(read));
            }
            const std::string_view piece(buffer, static_cast<std::size_t>(got));
            const auto newline = piece.find('\n');
            // Without a newline, substr(0, npos) takes the whole piece; with one, what follows it
            // is dropped. The size is tested after the append, so `read` can pass the limit by up
            // to one buffer.
            read.append(piece.substr(0, newline));
            if (newline != std::string_view::npos || read.size() > kMaxAnswerBytes)
                return answerOf(std::move(read));
        }
    }
}

// Rounds down for the message: 30.0 gives "30" and 2.7 gives "2".
std::string wholeSeconds(double seconds) {
    return std::to_string(static_cast<long long>(std::floor(seconds)));
}

} // namespace

CredentialCheck WorkerProcess::parse(const std::string& line) {
    // With exceptions turned off, bad JSON gives a discarded value. That is no object either, so
    // the one test below refuses both bad JSON and JSON of another shape.
    const auto document = nlohmann::json::parse(line, nullptr, false);
    const std::string other = "corv worker check answered with something other than its JSON line";
    if (!document.is_object())
        return unavailable(other);
    const auto outcome = document.find("outcome");
    const auto message = document.find("message");
    // The outcome is required and the message optional, but a message that is present must be a
    // string. Other members are ignored.
    if (outcome == document.end() || !outcome->is_string() ||
        (message != document.end() && !message->is_string()))
        return unavailable(other);
    const auto word = outcome->get<std::string>();
    CredentialCheck check;
    if (word == "accepted") {
        check.set_outcome(CredentialCheck::ACCEPTED);
    } else if (word == "rejected") {
        check.set_outcome(CredentialCheck::REJECTED);
    } else if (word == "unavailable") {
        check.set_outcome(CredentialCheck::UNAVAILABLE);
    } else {
        // The word is the child's own text and could repeat the key; check() redacts the message
        // before returning it.
        return unavailable("corv worker check answered with an outcome this daemon does not know: " + word);
    }
    if (message != document.end())
        check.set_message(message->get<std::string>());
    return check;
}

CredentialCheck WorkerProcess::check(const std::string& provider, const std::string& endpoint,
                                     const std::string& secret) const {
    auto stamped = [](CredentialCheck check) {
        check.set_at_ns(engine::WallClock::nowNs());
        return check;
    };
    std::string program;
    // A path that was named is binding: when it cannot be run the check fails instead of falling
    // back to another corv. An empty path counts as not named.
    if (corvPath && !corvPath->empty()) {
        if (!isExecutableFile(*corvPath))
            return stamped(unavailable("the corv named by --corv or CORVANE_CORV (" + *corvPath +
                                       ") is not an executable file, so the key could not be checked"));
        program = *corvPath;
    } else if (auto found = locator.find("corv")) {
        program = *found;
    } else {
        return stamped(unavailable("no corv executable was found beside corvaned, on PATH or by --corv, so "
                                   "the key could not be checked"));
    }

    // One word each, so a provider or endpoint that starts with "-" is never read as an option.
    std::vector<std::string> args = {"worker", "check", "--provider=" + provider};
    if (!endpoint.empty())
        args.push_back("--endpoint=" + endpoint);
    auto child =
        std::make_shared<ChildProcess>(program, std::move(args), std::nullopt, checkEnvironment(socketPath));
    auto lines = std::make_shared<RedactedLines>(
        secret,
        [log = engine::logger("corvane.worker.check")](const std::string& line) { log->info("{}", line); });
    // Spares starting a process during a stop. The stop may still begin between here and track(),
    // so track()'s answer is tested as well.
    if (cleanup && cleanup->draining())
        throw CheckCancelled();
    try {
        child->run([lines](const std::string& line) { lines->line(line); });
    } catch (const engine::EngineError& error) {
        // Drops the part that would name the program twice: "cannot start /x/corv: no such file"
        // becomes "/x/corv could not be started: no such file".
        const std::string prefix = "cannot start " + program + ": ";
        const std::string reason =
            error.message().rfind(prefix, 0) == 0 ? error.message().substr(prefix.size()) : error.message();
        return stamped(unavailable(program + " could not be started: " + redacting(secret, reason)));
    }
    lines.reset(); // the reader holds it now, and delivers what it held back when standard error ends
    // The stop began after the test above. drain() never saw this child, so it has to be ended
    // here.
    if (cleanup && !cleanup->track(child)) {
        child->terminate(kStopGrace);
        throw CheckCancelled();
    }

    // Counted from after the start. Multiplying before the cast keeps fractions: 1.5 s gives 1500
    // ms.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<long long>(checkTimeoutSeconds * 1000.0));
    // The condition after this calls untrack() before it looks at the answer's kind; the other way
    // round, a child that answered would stay on the running list.
    const Answer answer = exchange(*child, secret, deadline);
    // An answer that made it out before the stop still counts.
    if (cleanup && cleanup->untrack(child) && answer.kind != Answer::Kind::line)
        throw CheckCancelled();
    CredentialCheck result;
    switch (answer.kind) {
    case Answer::Kind::line:
        result = parse(answer.line);
        result.set_message(redacting(secret, result.message()));
        break;
    case Answer::Kind::timedOut:
        child->terminate();
        result = unavailable("corv worker check gave no answer within " + wholeSeconds(checkTimeoutSeconds) +
                             " s");
        break;
    // Gathers the cause from what the child left behind, for example "exited (status 2) without an
    // answer: bad option". Either part is left out when it does not turn up within its second.
    case Answer::Kind::nothing: {
        std::string status;
        if (child->waitForExit(std::chrono::seconds(1))) {
            if (const auto code = child->exits().tryPop())
                status = " (status " + std::to_string(*code) + ")";
        }
        std::string reason;
        if (const auto last = child->lastErrorLine(std::chrono::seconds(1)))
            reason = ": " + redacting(secret, *last);
        result = unavailable("corv worker check exited" + status + " without an answer" + reason);
        break;
    }
    }
    // Gives up `child`, so anything that reads its status or error output has to come before this.
    if (cleanup) {
        cleanup->adopt(std::move(child));
    } else {
        child->terminate();
    }
    return stamped(std::move(result));
}

std::shared_ptr<ConversationWorker>
WorkerProcess::startAssistant(const corvane::v1::SetCredentialRequest& credential,
                              const corvane::v1::WorkerStart& start, WorkerHooks hooks) const {
    using engine::EngineError;
    std::string program;
    if (corvPath && !corvPath->empty()) {
        if (!isExecutableFile(*corvPath))
            throw EngineError(EngineError::Code::providerUnavailable,
                              "the corv named by --corv or CORVANE_CORV (" + *corvPath +
                                  ") is not an executable file, so the assistant cannot start",
                              credential.provider());
        program = *corvPath;
    } else if (auto found = locator.find("corv")) {
        program = *found;
    } else {
        throw EngineError(EngineError::Code::providerUnavailable,
                          "no corv executable was found beside corvaned, on PATH or by --corv, so the "
                          "assistant cannot start",
                          credential.provider());
    }
    auto environment = checkEnvironment(socketPath);
    // Set after checkEnvironment(), which erases it. Here the key does go in as a framed message,
    // the first one on the input.
    environment["CORVANE_KEY_ON_STDIN"] = "1";
    return AssistantWorker::launch(program,
                                   {"worker", "assistant", "--conversation", start.conversation_id()},
                                   std::move(environment), credential, start, std::move(hooks));
}

WorkerCleanup::WorkerCleanup(std::chrono::milliseconds grace, engine::JThreadStart start)
    : grace_(grace), start_(std::move(start)) {}

// serve() ignores its stop token and returns only once draining_ is set. Without drain() here, the
// join in thread_'s destructor would never end.
WorkerCleanup::~WorkerCleanup() {
    drain();
}

void WorkerCleanup::adopt(std::shared_ptr<ChildProcess> child) {
    std::unique_lock lock(mutex_);
    if (draining_) {
        lock.unlock();
        child->terminate();
        return;
    }
    // The thread starts with the first child and under the lock, so two callers cannot both start
    // one. It waits for the mutex and then finds the child pushed below.
    if (!thread_.joinable()) {
        // No thread to serve it: it is ended now rather than held with nobody to end it.
        if (engine::threadStartFailure(
                [&] { thread_ = engine::startJThread(start_, [this](std::stop_token) { serve(); }); })) {
            lock.unlock();
            child->terminate();
            return;
        }
    }
    held_.push_back({std::move(child), Clock::now() + grace_});
    changed_.notify_all();
}

// The test and the push share one lock with drain()'s swap, so a child is either in the list
// drain() takes or refused here.
bool WorkerCleanup::track(const std::shared_ptr<ChildProcess>& child) {
    std::lock_guard lock(mutex_);
    if (draining_)
        return false;
    running_.push_back(child);
    return true;
}

bool WorkerCleanup::draining() const {
    std::lock_guard lock(mutex_);
    return draining_;
}

bool WorkerCleanup::untrack(const std::shared_ptr<ChildProcess>& child) {
    std::lock_guard lock(mutex_);
    std::erase(running_, child);
    return draining_;
}

void WorkerCleanup::serve() {
    engine::setCurrentThreadName("worker.cleanup");
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return draining_ || !held_.empty(); });
        // The wait ends with nothing held only when draining, so the thread returns only after the
        // last held child is dealt with.
        if (held_.empty())
            return;
        // Taken off the queue so the wait below can run unlocked; otherwise adopt(), track() and
        // drain() would stall for the whole grace. A child already being waited for when drain()
        // begins keeps the rest of its grace.
        Held next = std::move(held_.front());
        held_.pop_front();
        const bool draining = draining_;
        lock.unlock();
        // In order of arrival, and every one has the same grace, so the front is always due first.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next.until - Clock::now());
        // An overdue child has a negative time left, raised to 0, so it is only asked whether it
        // has gone. With a 2 s grace, children adopted at 0 s and 0.5 s are due at 2 s and 2.5 s.
        if (draining || !next.child->waitForExit(std::max(left, std::chrono::milliseconds(0))))
            next.child->terminate();
        // Released before the lock is taken again, so a destructor that runs here does not hold up
        // other callers.
        next.child.reset();
        lock.lock();
    }
}

// May run twice, as when the destructor follows an explicit call: the second run finds no running
// child and no thread to join.
void WorkerCleanup::drain() noexcept {
    std::vector<std::shared_ptr<ChildProcess>> running;
    {
        std::lock_guard lock(mutex_);
        draining_ = true;
        // Taken, not copied: nothing here may fail, and untrack() finds them gone either way.
        running.swap(running_);
    }
    changed_.notify_all();
    // A check waits up to its time-out for an answer: ending its child ends that wait at once.
    // Joining threads, so a failed start on the way leaves none unjoined; that child is ended here.
    {
        // Leaving this scope joins the threads, so the children end side by side: three that use
        // up the 1 s grace take about 1 s, not 3.
        std::vector<std::jthread> ending;
        for (const auto& child : running) {
            if (engine::threadStartFailure([&] {
                    ending.push_back(engine::startJThread(
                        start_, [child](std::stop_token) { child->terminate(kStopGrace); }));
                }))
                child->terminate(kStopGrace);
        }
    }
    // No lock is needed to read thread_, because adopt() starts no thread once draining_ is set.
    // It is not joinable when no child was ever adopted.
    if (thread_.joinable())
        thread_.join();
}

} // namespace corvane::server

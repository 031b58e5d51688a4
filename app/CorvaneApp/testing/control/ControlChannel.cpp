/*
 * Runs the control channel across three threads. The reader thread polls the command file and
 * posts each parsed line to the GUI thread, where take() queues it and runNext() starts the next
 * one while busy_ is clear. carryOut() runs the action, at once or after a delay, and done() hands
 * the answer to the worker files_, clears busy_ and moves the queue on. queue_ and busy_ are
 * touched on the GUI thread alone and so need no lock. Shutdown stops the reader before the
 * worker.
 */
#include "testing/control/ControlChannel.hpp"

#include "CorvaneClient/Control/ControlRecords.hpp"
#include "Session/Logger.hpp"
#include "Shell/CorvaneApp.hpp"
#include "Shell/MainWindow.hpp"
#include "testing/control/CommandFile.hpp"
#include "testing/control/ControlActions.hpp"
#include "testing/control/ControlState.hpp"
#include "testing/control/PictureFile.hpp"
#include "testing/control/StageRunner.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvane::app {

namespace fs = std::filesystem;
using Command = ControlCommand;

namespace {

std::string errnoText(int code) {
    return std::strerror(code);
}

} // namespace

// Returns an empty string when the directory can be used, and makes it first if it does not exist.
// The checks run from the outside in: the directory itself, then the answer directory within it.
std::string ControlChannel::directoryProblem(const fs::path& directory) {
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link is seen as a link and not as the
    // directory it points to. Only a missing entry leads to mkdir, and the second lstat fills info
    // for the checks below.
    if (::lstat(directory.c_str(), &info) != 0) {
        if (errno != ENOENT || ::mkdir(directory.c_str(), 0700) != 0 ||
            ::lstat(directory.c_str(), &info) != 0) {
            return "the control directory " + directory.string() + " cannot be used: " + errnoText(errno);
        }
    }
    if (S_ISLNK(info.st_mode)) {
        return "the control directory " + directory.string() + " is a symbolic link";
    }
    if (!S_ISDIR(info.st_mode)) {
        return "the control directory " + directory.string() + " is not a directory";
    }
    if (info.st_uid != ::geteuid()) {
        return "the control directory " + directory.string() + " belongs to another user";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "the control directory " + directory.string() + " can be written by its group or by others";
    }
    const fs::path out = directory / AppControl::outName;
    // An answer directory left by an earlier run is accepted here, and the lstat below then checks
    // what it really is.
    if (::mkdir(out.c_str(), 0700) != 0 && errno != EEXIST) {
        return "the answer directory " + out.string() + " cannot be made: " + errnoText(errno);
    }
    struct stat outInfo {};
    if (::lstat(out.c_str(), &outInfo) != 0 || !S_ISDIR(outInfo.st_mode) || outInfo.st_uid != ::geteuid()) {
        return "the answer directory " + out.string() + " is not a directory of this user";
    }
    // mkdir leaves the mode of an existing directory alone, so it is set here in either case.
    // chmod follows links, which is why it comes after the lstat that rules one out.
    if (::chmod(out.c_str(), 0700) != 0) {
        return "the answer directory " + out.string() + " cannot be made private: " + errnoText(errno);
    }
    return {};
}

// The thread corvane.control: checks the directory, writes ready.json, then every pollMilliseconds
// reads what was appended to commands.jsonl and posts each line's outcome to the GUI thread.
class ControlChannel::Reader {
public:
    Reader(ControlChannel* channel, fs::path directory, ControlReady ready, Logger& log)
        : channel_(channel), directory_(std::move(directory)), ready_(std::move(ready)), log_(log) {
        // Nothing is written before the thread runs, so a failed start leaves no ready file.
        if (const auto noThread = threadStartFailure(
                [&] { thread_ = startJThread({}, [this](std::stop_token stop) { run(stop); }); })) {
            throw std::runtime_error("the thread corvane.control could not start: " + *noThread);
        }
    }
    // The stop request also ends the wait in run(), so the thread does not sleep out its interval.
    // The jthread member then joins as it is destroyed, so once the Reader is gone nothing more is
    // posted.
    ~Reader() {
        thread_.request_stop();
        wake_.notify_all();
    }

private:
    void run(std::stop_token stop) {
        // Linux takes at most 15 characters plus the closing null for a thread name, and
        // "corvane.control" is exactly 15; a longer name would be refused.
        pthread_setname_np(pthread_self(), "corvane.control");
        const std::string problem = directoryProblem(directory_);
        // A failed check turns the prepared record into a refusal carrying the reason; the thread
        // then tries to write it and ends without reading a command.
        if (!problem.empty()) {
            ready_.ok = false;
            ready_.error = problem;
        }
        try {
            AppControl::writeReplacing(AppControl::encoded(ready_), directory_ / AppControl::readyName);
        } catch (const std::exception& e) {
            log_.log("control", std::string("ready.json was not written: ") + e.what());
        }
        if (!problem.empty()) {
            log_.log("control", problem + "; no command is read");
            return;
        }
        log_.log("control", "reading " + (directory_ / AppControl::commandsName).string());
        CommandFile file(directory_ / AppControl::commandsName, log_);
        // Guards no data; the condition variable just needs a lock to wait with. The predicate
        // stays false, so the wait ends only at the timeout or on a stop request.
        std::mutex mu;
        while (!stop.stop_requested()) {
            for (Command::Parsed& parsed : file.poll()) {
                post(std::move(parsed));
            }
            std::unique_lock lock(mu);
            wake_.wait_for(lock, stop, std::chrono::milliseconds(AppControl::pollMilliseconds),
                           [] { return false; });
        }
    }

    // Crosses to the GUI thread as a queued call on the channel. Lines arrive in the order they
    // were posted, and Qt drops calls still pending when the channel is destroyed.
    void post(Command::Parsed parsed) {
        ControlChannel* channel = channel_;
        QMetaObject::invokeMethod(
            channel, [channel, parsed = std::move(parsed)]() mutable { channel->take(std::move(parsed)); },
            Qt::QueuedConnection);
    }

    ControlChannel* channel_;
    fs::path directory_;
    ControlReady ready_;
    Logger& log_;
    std::condition_variable_any wake_;
    // Must stay the last member. It is then started after the others exist and destroyed before
    // them, so the join happens while run() can still use wake_ and log_.
    std::jthread thread_;
};

// files_ has to be declared before stage_ in the class, because StageRunner is built from *files_
// and members are initialised in declaration order.
ControlChannel::ControlChannel(CorvaneApp& app, fs::path directory, Logger& log)
    : app_(app), directory_(std::move(directory)), log_(log),
      files_(std::make_unique<FileWorker>("corvane.answer")),
      stage_(std::make_unique<StageRunner>(app, log, *files_)) {
    MainWindow& window = app.window();
    // The window is queried here, on the GUI thread, since the reader thread that writes the
    // record may not touch widgets.
    const ControlReady ready{true, static_cast<int64_t>(::getpid()), ControlState::windowNumber(window),
                             ControlState::scale(window), ""};
    // Started last, when everything the posted commands will use is in place.
    reader_ = std::make_unique<Reader>(this, directory_, ready, log_);
}

ControlChannel::~ControlChannel() {
    // The reader first, so nothing more is posted; then the worker ends with the answers asked for.
    reader_.reset();
    files_.reset();
}

void ControlChannel::take(Command::Parsed parsed) {
    queue_.push_back(std::move(parsed));
    runNext();
}

// Starts commands strictly one after another. An action that finishes at once calls done(), which
// calls runNext() again from inside carryOut(); that inner call takes the queue as far as it can,
// and the outer loop then finds it empty or busy_ set.
void ControlChannel::runNext() {
    while (!busy_ && !queue_.empty()) {
        Command::Parsed next = std::move(queue_.front());
        queue_.pop_front();
        if (auto* refused = std::get_if<Command::Refused>(&next)) {
            // An answer file is named by the command's id, so a refusal without one can only be
            // logged.
            if (refused->id) {
                answer(ControlAnswer{*refused->id, false, refused->reason, {}, JSONValue()});
            } else {
                log_.log("control", refused->reason);
            }
            continue;
        }
        // Set before the action runs, because done() may clear it before carryOut() returns. Quit
        // leaves it set, so commands queued behind it are not started.
        busy_ = true;
        carryOut(std::get<ControlCommand>(next));
    }
}

void ControlChannel::done(int64_t id, std::string error, JSONValue result) {
    const bool ok = error.empty();
    answer(ControlAnswer{id, ok, std::move(error), {}, ok ? std::move(result) : JSONValue()});
    busy_ = false;
    runNext();
}

// The channel is the timer's context object, so Qt drops the call if the channel is destroyed
// first and the callbacks may capture this directly. busy_ stays set meanwhile, which makes later
// commands wait too.
void ControlChannel::later(double seconds, std::function<void()> then) {
    // Saturated: the longest delay a timer takes, never an overflowing conversion.
    QTimer::singleShot(static_cast<int>(Command::milliseconds(seconds, INT_MAX)), this, std::move(then));
}

void ControlChannel::carryOut(const ControlCommand& command) {
    const int64_t id = command.id;
    const auto finish = [this, id](ControlActions::Done d) {
        done(id, std::move(d.error), std::move(d.result));
    };
    // The chain has no final else: a new kind of action without a branch would compile, do nothing
    // and leave busy_ set. Each branch must therefore lead to an answer.
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Command::Stage>) {
                // The callback can arrive after the channel is gone, so it goes through a QPointer
                // and not a bare this.
                QPointer<ControlChannel> self(this);
                stage_->apply(a.stage, [self, id](std::string problem) {
                    if (self) {
                        self->done(id, problem.empty() ? "" : "stage file refused: " + problem);
                    }
                });
            } else if constexpr (std::is_same_v<A, Command::Snapshot>) {
                // The action is captured by copy, since the command lives in runNext() only until
                // this call returns.
                later(a.settle, [this, id, a] { snapshot(id, a); });
            } else if constexpr (std::is_same_v<A, Command::Tree>) {
                finish(ControlActions::tree(app_, a.window));
            } else if constexpr (std::is_same_v<A, Command::Key>) {
                finish(ControlActions::key(app_, a.chord));
            } else if constexpr (std::is_same_v<A, Command::Type>) {
                finish(ControlActions::type(app_, a.text));
            } else if constexpr (std::is_same_v<A, Command::Press>) {
                finish(ControlActions::press(app_, a.identifier));
            } else if constexpr (std::is_same_v<A, Command::Adjust>) {
                finish(ControlActions::adjust(app_, a.identifier, a.up));
            } else if constexpr (std::is_same_v<A, Command::Pick>) {
                finish(ControlActions::pick(app_, a.identifier, a.item));
            } else if constexpr (std::is_same_v<A, Command::Hover>) {
                finish(ControlActions::hover(app_, a.target));
            } else if constexpr (std::is_same_v<A, Command::Click>) {
                finish(ControlActions::click(app_, a.target, a.right));
            } else if constexpr (std::is_same_v<A, Command::Drag>) {
                finish(ControlActions::drag(app_, a.target, a.dx, a.dy));
            } else if constexpr (std::is_same_v<A, Command::Menu>) {
                finish(ControlActions::menu(app_, a.path, a.read));
            } else if constexpr (std::is_same_v<A, Command::Wait>) {
                later(a.seconds, [this, id] { done(id, {}); });
            } else if constexpr (std::is_same_v<A, Command::State>) {
                // A state that cannot be turned into a result becomes a failed answer, so the
                // queue still moves on.
                try {
                    finish({{}, ControlAnswer::resultOf(ControlState::gather(app_))});
                } catch (const ControlError& e) {
                    finish({e.what(), {}});
                }
            } else if constexpr (std::is_same_v<A, Command::Quit>) {
                // The answer reaches the disk first; then the normal way out (aboutToQuit, stop()).
                answer(ControlAnswer{id, true, "", {}, JSONValue()}, [] { QCoreApplication::quit(); });
            }
        },
        command.action);
}

void ControlChannel::snapshot(int64_t id, const Command::Snapshot& shot) {
    // Looked up after the settling delay, so a window closed in the meantime is answered as not
    // open.
    QWidget* window = ControlActions::windowOf(app_, shot.window);
    if (window == nullptr) {
        done(id, ControlActions::notOpen(shot.window));
        return;
    }
    ControlSnapshot record;
    record.scale = ControlState::scale(*window);
    // Width and height are logical units while the grab has device pixels: at a pixel ratio of 2,
    // a window 800 wide gives a picture 1600 wide.
    record.widthPt = window->width();
    record.heightPt = window->height();
    if (window == &app_.window()) {
        record.regions = ControlState::regions(*window);
    }
    // The grab is the GUI thread's share; PNG encoding and both writes are the worker's.
    const QImage picture = window->grab().toImage();
    const fs::path png = directory_ / AppControl::outName / (std::to_string(id) + ".png");
    ControlAnswer a{id, true, "", {png.string()}, JSONValue()};
    try {
        a.result = ControlAnswer::resultOf(record);
    } catch (const ControlError& e) {
        // Leaves before any job is handed over, so a failed record writes no picture.
        done(id, e.what());
        return;
    }
    Logger* log = &log_;
    const fs::path answerPath = directory_ / ControlAnswer::path(id);
    // The picture is written before the answer, so whoever sees a successful answer finds the file
    // it names. If the picture fails, the answer is replaced by a failure that lists no file. The
    // job holds copies and the log pointer, not the channel; a QImage, unlike a QPixmap, may be
    // used off the GUI thread.
    files_->run([log, picture, png, a, answerPath]() mutable {
        try {
            AppControl::writeReplacing(pngBytes(picture), png);
        } catch (const std::exception& e) {
            a = ControlAnswer{
                a.id, false, std::string("the picture was not written: ") + e.what(), {}, JSONValue()};
        }
        try {
            AppControl::writeReplacing(AppControl::encoded(a), answerPath);
        } catch (const std::exception& e) {
            log->log("control", "answer " + std::to_string(a.id) + " was not written: " + e.what());
        }
    });
    // done() is not used here because the job writes the answer itself. The next command may start
    // while the PNG is still being encoded.
    busy_ = false;
    runNext();
}

// Queues the answer for the worker and returns without waiting for the disk. The path is taken
// from a.id before a is moved into the job.
void ControlChannel::answer(ControlAnswer a, std::function<void()> written) {
    Logger* log = &log_;
    const fs::path path = directory_ / ControlAnswer::path(a.id);
    files_->run([log, path, a = std::move(a), written = std::move(written)]() mutable {
        try {
            AppControl::writeReplacing(AppControl::encoded(a), path);
        } catch (const std::exception& e) {
            log->log("control", "answer " + std::to_string(a.id) + " was not written: " + e.what());
        }
        // Runs after the attempt, whether or not the write succeeded, so Quit still ends the
        // application when its answer could not be written. The call is queued back to the
        // application object's thread.
        if (written) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [written = std::move(written)] { written(); },
                Qt::QueuedConnection);
        }
    });
}

} // namespace corvane::app

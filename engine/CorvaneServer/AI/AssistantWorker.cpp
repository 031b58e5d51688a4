/*
 * Launches an assistant process and carries framed messages to and from it. sendMessage only
 * encodes and queues; the writer thread sends the bytes, the reader thread decodes output into
 * messages_, and the follow thread passes those on and then reports the exit. Write failures and
 * unreadable output meet in report(), which lets one through. stop() closes the input, ends the
 * child and joins the writer and reader, while the follow thread is left to the destructor.
 */
#include "CorvaneServer/AI/AssistantWorker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "CorvaneServer/AI/RedactedLines.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/ThreadName.hpp"
#include "common/ThreadStart.hpp"
#include "wire/DelimitedReader.hpp"
#include "wire/FramedBytes.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;
using engine::EngineError;
using Clock = std::chrono::steady_clock;

namespace {

// The deadline applies to one message. The poll interval bounds how long a stalled write takes to
// notice that the input was closed.
constexpr auto kWriteDeadline = std::chrono::seconds(2);
constexpr int kPollMs = 50;

EngineError notReading(const std::string& why) {
    return EngineError::internalError("the assistant is not reading its input (" + why + ")");
}

// Linux thread names hold 15 characters plus the terminator. The prefixes here take 7, so the last
// 8 of the id are kept: "asst.w." and "conversation-12345678" give "asst.w.12345678". The prefix
// must not be longer than 15, or the subtraction wraps.
std::string threadName(const char* area, const std::string& id) {
    constexpr std::size_t room = 15;
    const std::string prefix(area);
    const std::size_t tail = room - prefix.size();
    return prefix + (id.size() > tail ? id.substr(id.size() - tail) : id);
}

} // namespace

// input_ is read from child_, which works because child_ is declared first. The queue's limit is
// the largest size_t, so in practice no message is dropped and a slow hook does not hold up the
// reader.
AssistantWorker::AssistantWorker(std::unique_ptr<ChildProcess> child, std::string id, WorkerHooks hooks)
    : child_(std::move(child)), input_(child_->input()), id_(std::move(id)), hooks_(std::move(hooks)),
      messages_(std::numeric_limits<std::size_t>::max(), engine::BoundedQueueOverflow::dropNewest) {}

std::shared_ptr<AssistantWorker> AssistantWorker::launch(const std::string& program,
                                                         std::vector<std::string> args,
                                                         ChildProcess::Environment environment,
                                                         const v1::SetCredentialRequest& credential,
                                                         const v1::WorkerStart& start, WorkerHooks hooks) {
    auto child = std::make_unique<ChildProcess>(program, std::move(args), std::nullopt,
                                                std::move(environment), kOutput);
    // Shared with the callback given to run(), so the redactor lives as long as that callback
    // does.
    auto lines = std::make_shared<RedactedLines>(
        credential.secret(), [log = engine::logger("corvane.assistant." + start.conversation_id())](
                                 const std::string& line) { log->info("{}", line); });
    try {
        child->run([lines](const std::string& line) { lines->line(line); });
    } catch (const EngineError& error) {
        // The prefix is cut off so the failure is not stated twice: "cannot start corv: no such
        // file" becomes "corv could not be started (no such file)".
        const std::string prefix = "cannot start " + program + ": ";
        const std::string reason =
            error.message().rfind(prefix, 0) == 0 ? error.message().substr(prefix.size()) : error.message();
        throw EngineError(EngineError::Code::providerUnavailable,
                          program + " could not be started (" + reason + ")", credential.provider());
    }
    // Must come before the writer starts. On a blocking descriptor a full input would hold the
    // write call itself, and the deadline in write() would never be looked at.
    child->input()->withDescriptor([](int fd) {
        if (fd >= 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0)
                ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
        return 0;
    });
    // The constructor is private, so make_shared cannot reach it.
    std::shared_ptr<AssistantWorker> worker(
        new AssistantWorker(std::move(child), start.conversation_id(), std::move(hooks)));
    // Both messages are queued before any thread runs, which makes the key the first frame the
    // worker reads and the start the second.
    worker->sendMessage(credential);
    v1::WorkerEvent first;
    *first.mutable_start() = start;
    worker->sendMessage(first);
    // A worker short of a thread is dropped here, which ends its child and joins what did start.
    if (const auto failure = engine::threadStartFailure([&] { worker->startThreads(); }))
        throw EngineError(EngineError::Code::providerUnavailable,
                          "the assistant's threads could not start: " + *failure, credential.provider());
    return worker;
}

AssistantWorker::~AssistantWorker() {
    stop();
    // Destroying a std::thread that is still joinable ends the process, and stop() leaves this one
    // alone. A thread cannot join itself, hence the two branches.
    if (follow_.joinable()) {
        // The store keeps the last reference off this thread; this is only the fallback.
        if (follow_.get_id() == std::this_thread::get_id()) {
            follow_.detach();
        } else {
            follow_.join();
        }
    }
}

void AssistantWorker::startThreads() {
    writer_ = engine::startThread({}, [this] {
        engine::setCurrentThreadName(threadName("asst.w.", id_));
        writeAll();
    });
    reader_ = engine::startThread({}, [this] {
        engine::setCurrentThreadName(threadName("asst.r.", id_));
        readAll();
    });
    follow_ = engine::startThread({}, [this] {
        engine::setCurrentThreadName(threadName("asst.f.", id_));
        followAll();
    });
}

void AssistantWorker::send(const v1::WorkerEvent& event) {
    sendMessage(event);
}

// Returns without waiting for the child, from any thread. Messages go out in the order they were
// queued.
void AssistantWorker::sendMessage(const google::protobuf::MessageLite& message) {
    Pending pending;
    if (auto bytes = wire::framedBytes(message)) {
        pending.bytes = std::move(*bytes);
    } else {
        // Reported from the writer, so no hook ever runs on the caller's thread.
        pending.failure = EngineError::internalError("a message for the assistant could not be encoded (" +
                                                     message.GetTypeName() + " did not serialise)");
    }
    {
        std::lock_guard lock(queueMutex_);
        // After stop() a message is dropped without an error.
        if (writerEnd_)
            return;
        queue_.push_back(std::move(pending));
    }
    queued_.notify_one();
}

void AssistantWorker::writeAll() {
    while (true) {
        Pending next;
        {
            std::unique_lock lock(queueMutex_);
            queued_.wait(lock, [&] { return writerEnd_ || !queue_.empty(); });
            // Checked before the queue, so a stop does not wait for messages still pending.
            if (writerEnd_)
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        // After the first failure the queue is still emptied but nothing more is sent, so it does
        // not grow while callers keep sending.
        if (failed_.load())
            continue;
        if (next.failure) {
            report(std::move(*next.failure));
            continue;
        }
        try {
            // Runs without queueMutex_, so a slow child does not block send().
            write(next.bytes);
        } catch (const EngineError& error) {
            report(error);
        }
    }
}

void AssistantWorker::write(const std::string& bytes) {
    // Set once for the whole message, and looked at only when the input has no room.
    const auto deadline = Clock::now() + kWriteDeadline;
    std::size_t done = 0;
    while (done < bytes.size()) {
        int error = 0;
        bool closed = false;
        const ssize_t wrote = input_->withDescriptor([&](int fd) -> ssize_t {
            // Tested again for each chunk, so a stop in the middle of a message ends the write.
            if (fd < 0 || closing_.load()) {
                closed = true;
                return -1;
            }
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            // Saved at once, before another call can overwrite errno.
            error = errno;
            return n;
        });
        if (closed)
            throw notReading("its input is closed");
        if (wrote >= 0) {
            // A write may take only part: if 65536 of 100000 bytes go in, the next round starts at
            // offset 65536 with 34464 left.
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK)
            throw notReading(std::strerror(error));
        if (Clock::now() >= deadline)
            throw notReading("it took nothing for 2 s");
        const int fd = input_->withDescriptor([](int descriptor) { return descriptor; });
        if (fd < 0)
            throw notReading("its input is closed");
        // The result of the poll is not needed, since the loop tries the write again either way.
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, kPollMs);
    }
}

void AssistantWorker::report(EngineError error) {
    // Both the writer and the follow thread come here; the atomic exchange lets only the first
    // through. Failures once a stop has begun are its own doing and stay quiet.
    if (failed_.exchange(true) || closing_.load())
        return;
    if (hooks_.writeFailed)
        hooks_.writeFailed(std::move(error));
}

std::optional<std::string> readWorkerMessages(wire::DelimitedReader& reader,
                                              const std::function<void(v1::WorkerMessage)>& take) {
    while (true) {
        v1::WorkerMessage message;
        try {
            if (!reader.read(message))
                return std::nullopt;
        } catch (const wire::WireError& error) {
            // Only a body that does not parse leaves the reader in step with the frames.
            if (error.kind() == wire::WireError::Kind::malformed &&
                std::string_view(error.what()).rfind("message body", 0) == 0)
                continue;
            // Output torn in the middle of a frame counts as an ordinary end.
            if (error.kind() == wire::WireError::Kind::truncated)
                return std::nullopt;
            return std::string(error.what());
        }
        take(std::move(message));
    }
}

void AssistantWorker::readAll() {
    wire::DelimitedReader reader(child_->output(), kMaxFrameBytes);
    outOfStep_ =
        readWorkerMessages(reader, [this](v1::WorkerMessage message) { messages_.push(std::move(message)); });
    // Without this the follow thread would never see the queue end and would not go on to the exit
    // status.
    messages_.close();
}

void AssistantWorker::followAll() {
    while (true) {
        auto message = messages_.pop(std::chrono::milliseconds(200));
        if (message) {
            if (hooks_.message)
                hooks_.message(std::move(*message));
            continue;
        }
        // Asked only after a pop came back empty, so messages queued before the close are still
        // delivered.
        if (messages_.ended())
            break;
    }
    // The worker may well go on running with nobody reading what it writes: unreported, its turn would
    // wait until someone stopped it. Reported after the messages before it, which still count.
    if (outOfStep_)
        report(EngineError::internalError("the assistant's output cannot be read (" + *outOfStep_ + ")"));
    // Stays -1 if the exit queue ends without giving a status.
    std::int32_t status = -1;
    while (true) {
        if (auto code = child_->exits().pop(std::chrono::milliseconds(200))) {
            status = *code;
            break;
        }
        if (child_->exits().ended())
            break;
    }
    if (hooks_.exited)
        hooks_.exited(status);
    // Set after the exit hook has returned, so finished() means the follow thread will call no
    // more hooks.
    finished_.store(true);
}

void AssistantWorker::stop() {
    // Held for the whole stop, so a second caller returns only once the first has finished.
    std::lock_guard once(stopMutex_);
    if (stopped_)
        return;
    stopped_ = true;
    // Set before the input closes, so the write that fails because of it is not reported as an
    // error.
    closing_.store(true);
    input_->close();
    // A closed input tells the child to finish; it is terminated only if it has not exited after 2
    // s.
    if (!child_->waitForExit(std::chrono::seconds(2)))
        child_->terminate();
    {
        // The flag changes under the mutex the writer waits with; otherwise the writer could test
        // it, miss the notification and sleep on.
        std::lock_guard lock(queueMutex_);
        writerEnd_ = true;
        queue_.clear();
    }
    queued_.notify_all();
    for (std::thread* thread : {&writer_, &reader_}) {
        // stop() may be called from a hook running on the writer thread, and joining oneself
        // throws.
        if (thread->joinable() && thread->get_id() != std::this_thread::get_id())
            thread->join();
    }
}

std::shared_ptr<ConversationWorker>
ProcessLauncher::startAssistant(const v1::SetCredentialRequest& credential, const v1::WorkerStart& start,
                                WorkerHooks hooks) {
    // Nothing is caught here, so a failed launch reaches the caller as it was thrown.
    return process_.startAssistant(credential, start, std::move(hooks));
}

} // namespace corvane::server

/*
 * Runs one decoder plug-in as a child process: messages go to its standard input, and a reader
 * thread moves the records from its standard output into records_. start launches the child, then
 * the reader, then hands over the key, if there is one, and the stream descriptor; frames belong
 * after that. Writers and closeInput share the writing_ lock with the inputOpen_ and closing_
 * flags, so nothing is written once the input is closed. The destructor ends the reader before it
 * lets go of the child and the stop descriptor.
 */
#include "CorvaneServer/Decoders/PluginProcess.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "CorvaneServer/AI/Redaction.hpp"
#include "CorvaneServer/Decoders/DecoderThreads.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/ThreadName.hpp"
#include "common/ThreadStart.hpp"
#include "corvane/v1/ai.pb.h"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "wire/DelimitedReader.hpp"

namespace corvane::server {

namespace {

using namespace std::chrono_literals;

// Counted for each message, so a key and a descriptor that both go out slowly can take 10 s
// together.
constexpr auto kHandoverDeadline = 5s;
// Bounds how long writeWaiting sleeps before it looks again at the stop token and at whether the
// input was closed.
constexpr int kWaitingPollMs = 20;
constexpr int kIqPipeBytes = 1 << 20;
constexpr int kReadChunkBytes = 65536;
// environment sets this exactly when start will write a key ahead of the descriptor, so the
// plug-in can tell which message comes first.
constexpr const char* kKeyVariable = "CORVANE_KEY_ON_STDIN";

// Reads the plug-in's standard output, and ends as soon as the stop descriptor is written, even
// while a grandchild the plug-in left behind keeps the pipe open.
class PollingInput : public google::protobuf::io::CopyingInputStream {
public:
    PollingInput(int fd, int stop) : fd_(fd), stop_(stop) {}

    int Read(void* buffer, int size) override {
        for (;;) {
            struct pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return -1;
            }
            // Checked before the output, so a stop wins over bytes still waiting in the pipe. A 0
            // means end of stream, and since nothing here drains the descriptor, later calls end
            // the same way.
            if (fds[1].revents != 0) {
                return 0;
            }
            // poll also wakes for a hang-up without POLLIN; read then returns 0 and the stream
            // ends normally.
            const ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(size));
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            return n < 0 ? -1 : static_cast<int>(n);
        }
    }

private:
    int fd_;
    int stop_;
};

// The wire reader names the refused length only in its text ("message of <n> bytes exceeds …").
std::string refusedLength(const char* text) {
    std::string_view view(text);
    constexpr std::string_view kLead = "message of ";
    if (view.substr(0, kLead.size()) == kLead) {
        view.remove_prefix(kLead.size());
        std::uint64_t n = 0;
        const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), n);
        // "message of 20000000 bytes" gives "20000000", as from_chars stops at the space. Text
        // that starts otherwise, or a number too large for 64 bits, falls through to "more", which
        // still reads well in the log line.
        if (ec == std::errc()) {
            return std::string(view.data(), end);
        }
    }
    return "more";
}

// Protobuf files a field whose wire type differs from its declaration with the unknown fields and
// parses on, so another message (the descriptor or a frame the plug-in echoed back) reads as a
// record. A number the message declares never comes with another wire type from a real writer, in
// this version or a later one.
bool clashesWithItsOwnFields(const google::protobuf::Message& message) {
    const google::protobuf::Reflection& reflection = *message.GetReflection();
    const google::protobuf::UnknownFieldSet& unknown = reflection.GetUnknownFields(message);
    for (int i = 0; i < unknown.field_count(); ++i) {
        // Only a number the message itself declares counts as a clash, for instance a string field
        // that arrived as a varint. Numbers it does not know are let through, so a plug-in built
        // against a later schema still works.
        if (message.GetDescriptor()->FindFieldByNumber(unknown.field(i).number()) != nullptr) {
            return true;
        }
    }
    // Nested messages keep their own unknown fields, so each one that is set has to be searched as
    // well; ListFields leaves out the unset ones.
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    reflection.ListFields(message, &fields);
    for (const auto* field : fields) {
        if (field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
            continue;
        }
        if (!field->is_repeated()) {
            if (clashesWithItsOwnFields(reflection.GetMessage(message, field))) {
                return true;
            }
            continue;
        }
        for (int i = 0; i < reflection.FieldSize(message, field); ++i) {
            if (clashesWithItsOwnFields(reflection.GetRepeatedMessage(message, field, i))) {
                return true;
            }
        }
    }
    return false;
}

std::string threadTail(const std::string& name) {
    constexpr std::size_t kRoom = 15 - 6; // "dec.o." leaves nine of the kernel's fifteen bytes
    // Keeps the end of a long name: "speech-decoder" becomes "h-decoder".
    return name.size() <= kRoom ? name : name.substr(name.size() - kRoom);
}

} // namespace

PluginProcess::PluginProcess(std::string name, std::string executable, std::vector<std::string> args,
                             std::string directory, PluginStopGrace grace)
    : name_(std::move(name)),
      // ChildProcess applies the chdir before exec, so a relative path would be looked up from there.
      executable_(std::filesystem::absolute(executable).string()), args_(std::move(args)),
      directory_(std::move(directory)), grace_(grace), log_(engine::logger("corvane.decoder." + name_)) {
    // Made here and not in start, so that the destructor has a descriptor to write to and close
    // even when start never ran.
    readerStop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (readerStop_ < 0) {
        throw engine::EngineError::internalError(
            std::string("cannot make an eventfd for a plugin reader: ") + std::strerror(errno), name_);
    }
}

// The order matters. The reader may be in poll, which request_stop alone does not wake, so the
// eventfd is written before the join. The child and the eventfd go only after the join, because
// until then the reader still uses the child's output and readerStop_.
PluginProcess::~PluginProcess() {
    records_.abandon();
    ::eventfd_write(readerStop_, 1);
    if (reader_.joinable()) {
        reader_.request_stop();
        reader_.join();
    }
    child_.reset(); // kills and reaps a plug-in still running
    ::close(readerStop_);
}

ChildProcess::Environment PluginProcess::environment(bool sendingKey, char** inheriting) {
    ChildProcess::Environment env;
    for (char** entry = inheriting; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Splits at the first '=', so "A=B=C" gives A the value "B=C". Entries with no '=' or an
        // empty name are left out.
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        env.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    if (sendingKey) {
        env[kKeyVariable] = "1";
    } else {
        // An inherited value would tell the plug-in to expect a key that never comes.
        env.erase(kKeyVariable);
    }
    return env;
}

PluginProcess::Start PluginProcess::start(const v1::StreamDescriptor& descriptor,
                                          const std::optional<v1::SetCredentialRequest>& credential,
                                          const engine::JThreadStart& startThread) {
    // child_ stays set after a failed start too, so an object gets one attempt only.
    if (child_) {
        throw engine::EngineError::internalError(name_ + " was started twice", name_);
    }
    child_ = std::make_unique<ChildProcess>(executable_, args_, directory_,
                                            environment(credential.has_value(), environ));
    const std::string key = credential ? credential->secret() : std::string();
    try {
        // The callback holds its own copies of the logger and the key, so it depends neither on
        // this object nor on start's locals. Each line has the key taken out before it is logged.
        child_->run([log = log_, key](const std::string& line) { log->info("{}", redacting(key, line)); });
    } catch (const engine::EngineError& e) {
        records_.finish();
        throw engine::EngineError::decoderFailed(name_ + " could not be started: " + e.message(), name_);
    }
    // The reader runs before the first hand-over, so the plug-in's output is already being drained
    // while start writes to its input.
    const auto failure = engine::threadStartFailure([&] {
        reader_ = engine::startJThread(startThread, [this](std::stop_token stop) { readRecords(stop); });
    });
    if (failure) {
        // Nobody would read what it writes: it goes now, before it is handed anything.
        records_.finish();
        child_->kill();
        child_->waitForExit(1s);
        throw engine::EngineError::decoderFailed(decoderThreadFailure("reader", *failure), name_);
    }

    if (descriptor.kind() == v1::IQ) {
        // A framed IQ frame is larger than a default 64 KiB pipe, so every one would be a partial write.
        child_->input()->withDescriptor([&](int fd) {
            // Asks for 1 MiB, 16 times the default. A refusal is only logged, since frames still
            // go through in parts.
            if (::fcntl(fd, F_SETPIPE_SZ, kIqPipeBytes) < 0) {
                log_->debug("keeping the plugin's input pipe at its default size: {}", std::strerror(errno));
            }
            return 0;
        });
    }
    {
        // Until this is set writeLocked answers `skipped`, so no frame can get in while the child
        // is being set up.
        std::lock_guard lock(writing_);
        inputOpen_ = true;
    }
    // Gives true when the message is out and false when the plug-in has already gone. `skipped` is
    // an error here, unlike for a frame: without its key or descriptor the plug-in cannot go on.
    const auto handOver = [&](const google::protobuf::MessageLite& message, const std::string& refused) {
        try {
            switch (writeLocked(delimitedBytes(message), {}, kHandoverDeadline)) {
            case PluginWrite::written:
                return true;
            case PluginWrite::skipped:
                throw engine::EngineError::decoderFailed(refused, name_);
            case PluginWrite::stalled:
                throw PluginStalled();
            }
        } catch (const PluginPipeError& e) {
            // A plug-in that exits at once breaks the pipe; its exit status, not this write, says why.
            if (e.errorNumber() == EPIPE) {
                return false;
            }
            throw;
        }
        return true;
    };
    // The key has to go first, as the environment variable has announced it.
    if (credential && !handOver(*credential, name_ + " did not read its key")) {
        return Start::exitedDuringHandover;
    }
    if (!handOver(descriptor, name_ + " did not read its stream descriptor")) {
        return Start::exitedDuringHandover;
    }
    return Start::started;
}

PluginWrite PluginProcess::writeLocked(std::string_view head, std::span<const std::byte> tail,
                                       std::chrono::steady_clock::duration deadline) {
    // The lock is held for the whole message, so two messages cannot mix; closeInput may therefore
    // wait until this write ends or reaches its deadline. closing_ is raised before closeInput
    // asks for the lock, so a writer that gets in ahead of it gives up at once.
    std::lock_guard lock(writing_);
    if (!inputOpen_ || closing_.load(std::memory_order_acquire)) {
        return PluginWrite::skipped;
    }
    return child_->input()->withDescriptor([&](int fd) { return writeDelimited(fd, head, tail, deadline); });
}

PluginWrite PluginProcess::writeFrame(const v1::Frame& frame, std::chrono::milliseconds deadline) {
    return writeLocked(delimitedBytes(frame), {}, deadline);
}

PluginWrite PluginProcess::writeFrame(std::string_view head, std::span<const std::byte> payload,
                                      std::chrono::milliseconds deadline) {
    return writeLocked(head, payload, deadline);
}

// Writes the whole frame however long the plug-in takes, until `stop` is requested or the input is
// closed. The lock is taken anew for each write, so closeInput can get in between. No other
// message may be written during this call, or its bytes would land inside this frame.
void PluginProcess::writeWaiting(const v1::Frame& frame, std::stop_token stop) {
    const std::string framed = delimitedBytes(frame);
    std::size_t done = 0;
    while (done < framed.size()) {
        int fd = -1;
        ssize_t n = -1;
        int error = 0;
        {
            std::lock_guard lock(writing_);
            if (!inputOpen_ || closing_.load(std::memory_order_acquire)) {
                throw engine::EngineError::decoderFailed(name_ + "'s input is closed", name_);
            }
            child_->input()->withDescriptor([&](int d) {
                fd = d;
                n = ::write(d, framed.data() + done, framed.size() - done);
                // Copied at once, because releasing the lock or the descriptor may change errno.
                error = errno;
                return 0;
            });
        }
        if (n > 0) {
            waitingForRoom_.store(false, std::memory_order_release);
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && error == EINTR) {
            continue;
        }
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            // Looked at only when the pipe is full, so a frame that finds room goes out whole even
            // after a stop request.
            if (stop.stop_requested()) {
                throw PluginWriteCancelled();
            }
            // Stays set until some bytes go out, which is how closeInput knows that the plug-in
            // was not reading.
            waitingForRoom_.store(true, std::memory_order_release);
            // Waits unlocked: should the number be closed and reused meanwhile, poll only wakes early.
            struct pollfd room = {fd, POLLOUT, 0};
            ::poll(&room, 1, kWaitingPollMs);
            continue;
        }
        throw engine::EngineError::decoderFailed(
            name_ + " is not reading its input (" + std::strerror(n == 0 ? EIO : error) + ")", name_);
    }
}

void PluginProcess::closeInput() {
    // Raised before the lock is taken, so a writeWaiting loop ends at its next pass instead of
    // competing for the lock.
    closing_.store(true, std::memory_order_release);
    // Sampled now, as stop needs to know the state at the moment of closing; the result is not
    // cleared again.
    if (waitingForRoom_.load(std::memory_order_acquire)) {
        notReadingAtClose_.store(true, std::memory_order_release);
    }
    std::lock_guard lock(writing_);
    // inputOpen_ is set only once child_ exists, so child_ is not null here, and a second call
    // changes nothing.
    if (inputOpen_) {
        inputOpen_ = false;
        child_->closeInput();
    }
}

void PluginProcess::stop() {
    closeInput();
    if (!child_) {
        return;
    }
    // A plug-in that was reading gets its grace to see the end of its input and write its last
    // records, then terminate. One that had stopped reading may never get to that end, so it is
    // killed after its own grace and waited for.
    if (notReadingAtClose_.load(std::memory_order_acquire)) {
        if (!child_->waitForExit(grace_.notReading)) {
            child_->kill();
            child_->waitForExit(1s);
        }
    } else if (!child_->waitForExit(grace_.reading)) {
        child_->terminate();
    }
}

// Body of the reader thread: reads records until the output ends, the stream falls out of step, a
// stop is asked for or records_ takes no more. A bad record alone is passed over.
void PluginProcess::readRecords(std::stop_token stop) {
    engine::setCurrentThreadName("dec.o." + threadTail(name_));
    PollingInput polling(child_->output(), readerStop_);
    google::protobuf::io::CopyingInputStreamAdaptor stream(&polling, kReadChunkBytes);
    wire::DelimitedReader reader(stream, kMaxRecordBytes);
    while (!stop.stop_requested()) {
        v1::DecodeRecord record;
        try {
            if (!reader.read(record)) {
                break;
            }
        } catch (const wire::WireError& e) {
            // A body that does not parse was skipped whole; every other failure leaves the stream out of
            // step.
            if (e.kind() == wire::WireError::Kind::malformed &&
                std::string_view(e.what()) != "malformed message length") {
                continue;
            }
            if (e.kind() == wire::WireError::Kind::tooLarge) {
                log_->warn("{} wrote a record of {} bytes, over the 16 MiB the daemon reads; stopping it",
                           name_, refusedLength(e.what()));
                // Finished first, so whoever takes records learns of the end without waiting for
                // closeInput, which may have to wait for a write in progress.
                records_.finish();
                closeInput();
                child_->terminate();
                return;
            }
            break;
        }
        // Skipped like a body that does not parse: it is not a record.
        if (clashesWithItsOwnFields(record)) {
            continue;
        }
        // A refused push means nobody wants further records, so reading on would be pointless.
        if (!records_.push(std::move(record))) {
            break;
        }
    }
    // Every break in the loop ends up here, so the taker of records is told of the end whatever
    // the cause.
    records_.finish();
}

} // namespace corvane::server

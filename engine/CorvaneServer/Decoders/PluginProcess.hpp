#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CorvaneServer/ChildProcess.hpp"
#include "CorvaneServer/Decoders/PluginFraming.hpp"
#include "CorvaneServer/Decoders/RecordQueue.hpp"
#include "common/ThreadStart.hpp"

namespace spdlog {
class logger;
} // namespace spdlog

namespace corvane::v1 {
class Frame;
class SetCredentialRequest;
class StreamDescriptor;
} // namespace corvane::v1

namespace corvane::server {

// The plug-in stopped reading in the middle of a hand-over message and the deadline passed.
class PluginStalled : public std::runtime_error {
public:
    PluginStalled() : std::runtime_error("the plugin stopped reading in the middle of a message") {}
};

// A waiting write gave up because its caller was cancelled.
class PluginWriteCancelled : public std::runtime_error {
public:
    PluginWriteCancelled() : std::runtime_error("the write to the plugin was cancelled") {}
};

// How long stop() lets a plug-in end by itself before it is killed: one that had stopped reading
// its input, and one that had not (then it is sent SIGTERM, and SIGKILL after 1 s more).
struct PluginStopGrace {
    std::chrono::milliseconds notReading{500};
    std::chrono::milliseconds reading{2000};
};

// One running decoder plug-in: its process, the frames the daemon writes to its standard input
// without blocking, and the records it writes back. Construct, start, write frames while records
// are consumed, then closeInput and/or stop. Destroying it ends the reader and kills the process.
class PluginProcess {
public:
    enum class Start {
        started,
        exitedDuringHandover, // the pipe broke: the plug-in has gone; its exit status tells why
    };

    static constexpr std::size_t kMaxRecordBytes = 16 * 1024 * 1024;

    // executable : made absolute from the daemon's working directory (the child starts in
    //              `directory`, the decoder's own)
    PluginProcess(std::string name, std::string executable, std::vector<std::string> args,
                  std::string directory, PluginStopGrace grace = {});
    ~PluginProcess();
    PluginProcess(const PluginProcess&) = delete;
    PluginProcess& operator=(const PluginProcess&) = delete;

    // Launches the plug-in and hands it the key (when given) and the descriptor, 5 s each; its
    // records are read on a thread from `startThread` (a plain one when empty). Throws EngineError
    // DECODER_FAILED (could not be started, no thread to read it, did not read its key or descriptor,
    // a write error) or PluginStalled. An IQ descriptor widens the input pipe to 1 MiB.
    Start start(const v1::StreamDescriptor& descriptor,
                const std::optional<v1::SetCredentialRequest>& credential,
                const engine::JThreadStart& startThread = {});

    // A live frame: skipped when there is no room or the input is closed. Throws PluginPipeError.
    PluginWrite writeFrame(const v1::Frame& frame,
                           std::chrono::milliseconds deadline = std::chrono::seconds(2));
    // The same for a frame already framed in two pieces (IQFeed's): `head`, then `payload`.
    PluginWrite writeFrame(std::string_view head, std::span<const std::byte> payload,
                           std::chrono::milliseconds deadline);
    // A frame that may not be lost: waits for room 20 ms at a time, without a deadline. Throws
    // EngineError DECODER_FAILED (input closed, write error) or PluginWriteCancelled.
    void writeWaiting(const v1::Frame& frame, std::stop_token stop);
    // Tells the plug-in no more frames come. A second call does nothing.
    void closeInput();
    // Closes the input and ends the process: a plug-in that had stopped reading gets the grace's
    // 0.5 s, then SIGKILL; otherwise 2 s to exit, then SIGTERM and SIGKILL.
    void stop();

    RecordQueue& records() { return records_; }
    // The process, once start() has launched it (exit status, last standard-error line).
    ChildProcess* child() { return child_.get(); }
    const std::string& name() const { return name_; }

    // The daemon's environment `inheriting` (an environ-style list) with CORVANE_KEY_ON_STDIN "1"
    // when a key is sent, removed when none is.
    static ChildProcess::Environment environment(bool sendingKey, char** inheriting);

private:
    void readRecords(std::stop_token stop);
    PluginWrite writeLocked(std::string_view head, std::span<const std::byte> tail,
                            std::chrono::steady_clock::duration deadline);

    const std::string name_;
    const std::string executable_;
    const std::vector<std::string> args_;
    const std::string directory_;
    const PluginStopGrace grace_;
    std::shared_ptr<spdlog::logger> log_;

    std::unique_ptr<ChildProcess> child_;
    RecordQueue records_;

    std::mutex writing_; // the write end: every write and the close happen under it
    bool inputOpen_ = false;
    std::atomic<bool> closing_{false};
    std::atomic<bool> waitingForRoom_{false};
    std::atomic<bool> notReadingAtClose_{false};

    int readerStop_ = -1; // eventfd: ends the reader while a grandchild still holds the pipe
    std::jthread reader_;
};

} // namespace corvane::server

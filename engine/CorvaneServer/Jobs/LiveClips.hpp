#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneServer/Decoders/DecodeClips.hpp"

namespace spdlog {
class logger;
}

namespace corvane::engine {
class ChannelLease;
}

namespace corvane::server {

class JobStore;
class PartWriter;
class RecordRunning;
class RecordingStore;

// A decode job's clips: a gated recording of its channel under the job's own id, so each decoded
// record can point at the part and the squelch opening it came from. Stopped at the job's end and
// removed then unless the job is kept.
class LiveClips final : public DecodeClips {
public:
    // Set once, when the clips stop; the clip recorder's status report sets it too.
    struct Gone {
        std::atomic<bool> flag{false};
    };
    using Located = DecodeClips::Located;
    struct Timings {
        std::chrono::milliseconds retry{50};
        std::chrono::milliseconds patience{1950}; // a notYet after this much waiting gives up
        std::chrono::milliseconds teardown{10000};
    };

    using StartRecorder = std::function<void(const engine::JThreadStart& startThread)>;

    LiveClips(std::string recordingID, std::shared_ptr<RecordRunning> recorder, StartRecorder startRecorder,
              std::shared_ptr<PartWriter> writer, std::shared_ptr<RecordingStore> recordings, bool keep,
              std::shared_ptr<Gone> gone, Timings timings);

    void start(const engine::JThreadStart& startThread) override;
    // Which part and opening hold a segment starting at capture sample `segmentStart`; waits a little
    // while the clip may still be written, and gives up as soon as the clips stop.
    std::optional<Located> locate(std::uint64_t segmentStart, std::uint64_t preRoll) override;
    // Ends the recording (with endedBy unless the recorder has its own reason) and removes the clips
    // of a job that is not kept.
    void stop(const std::string& endedBy) override;

    const std::string& recordingID() const noexcept { return recordingID_; }

private:
    const std::string recordingID_;
    const std::shared_ptr<RecordRunning> recorder_;
    const StartRecorder startRecorder_;
    const std::shared_ptr<PartWriter> writer_;
    const std::shared_ptr<RecordingStore> recordings_;
    const bool keep_;
    const std::shared_ptr<Gone> gone_;
    const Timings timings_;
    const std::shared_ptr<spdlog::logger> log_;
};

// The clips of a decode job over its channel lease: the recorder is built, not started. The clip part
// length and the writer's cap follow the decoded-record store's cap. None when the lease's capture is
// gone; throws what the part writer throws.
std::shared_ptr<LiveClips> openClips(JobStore& jobs, const std::string& jobID,
                                     std::shared_ptr<engine::ChannelLease> lease, std::uint64_t frequencyHz,
                                     bool keep, std::uint64_t recordStoreCapBytes,
                                     LiveClips::Timings timings = LiveClips::Timings());

// The clip part length in ms and the clips writer's byte cap for an audio rate and a record-store cap.
struct ClipSizes {
    std::int64_t partMs = 0;
    std::uint64_t capBytes = 1;
    friend bool operator==(const ClipSizes&, const ClipSizes&) = default;
};
ClipSizes clipSizes(std::uint32_t audioRate, std::uint64_t recordStoreCapBytes);

} // namespace corvane::server

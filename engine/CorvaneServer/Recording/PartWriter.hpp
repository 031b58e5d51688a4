#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneServer/Recording/PartSidecar.hpp"
#include "CorvaneServer/Recording/RecordingLedgers.hpp"
#include "CorvaneServer/Recording/RecordingManifest.hpp"

namespace spdlog {
class logger;
}

namespace corvane::engine {
struct CaptureAnchor;
}

namespace corvane::server {

// Where the clip of a decoded segment lies, as far as the writer can tell.
struct ClipLookup {
    enum class Kind { found, notYet, missed };
    Kind kind = Kind::notYet;
    std::int64_t part = 0;  // found: the part number
    std::uint32_t over = 0; // found: the squelch opening within the part, from 1
    friend bool operator==(const ClipLookup&, const ClipLookup&) = default;
};

// Writes one recording directory: numbered part files (".wav" mono s16 with a 44-byte header, or raw
// ".cf32"), one JSON sidecar per part and recording.json. The caller opens and closes parts and hands
// over samples, squelch transitions, drops, level readings and anchors; all positions are capture
// sample indices. Nothing throws after construction: the first write failure is kept in
// writeFailure() and the writer goes on.
//
// Threads: one owner thread calls every mutating operation. Other threads may call the readers marked
// below at any time; they take a small state mutex that is never held across file I/O.
class PartWriter {
public:
    // Room left below the 32-bit WAV length for the largest single append (a minute of pre-roll).
    static constexpr std::uint64_t wavDataLimit = (std::uint64_t{1} << 32) - (std::uint64_t{8} << 20);
    static constexpr bool wavDataFull(std::uint64_t dataBytes) noexcept { return dataBytes > wavDataLimit; }

    // Creates the directory with its parents and writes the first recording.json; numbering goes on
    // after the largest part the manifest lists. Throws std::filesystem::filesystem_error,
    // std::system_error or RecordingEncodingError.
    PartWriter(std::string directory, RecordingManifest manifest, std::string captureID,
               std::uint64_t centerHz);
    ~PartWriter();
    PartWriter(const PartWriter&) = delete;
    PartWriter& operator=(const PartWriter&) = delete;

    // Opens the next part starting at capture sample `start`; nothing when a part is open or the
    // writer is finished. A failed open still uses up its number.
    void openPart(std::uint64_t start);
    // Audio clamped to -1...1 (NaN as 0) and stored as v x 32767.
    void append(std::span<const float> audio);
    // Little-endian float pairs I, Q, written unchanged.
    void append(std::span<const std::byte> iq);
    // Closes the open part at `endSample` (exclusive): header, statistics, sidecar, cap, manifest.
    void closePart(std::uint64_t endSample);
    // Closes any open part and ends the recording; a second call does nothing.
    void finish(std::string_view endedBy, std::uint64_t endSample);

    void noteSquelch(bool open, std::uint64_t at);
    void noteDropped(std::uint64_t from, std::uint64_t to);
    void noteGap(std::uint64_t from, std::uint64_t to, std::string reason);
    void noteLevel(const engine::CaptureLevelReading& reading, std::uint64_t captureRate);
    void noteAnchor(const engine::CaptureAnchor& anchor, const std::string& captureID,
                    std::uint64_t fromSample);
    // No trimming until the next part closes.
    void setCap(std::optional<std::uint64_t> capBytes);
    // Free bytes of the file system holding the directory; nothing when it cannot be asked.
    std::optional<std::uint64_t> freeBytes() const;
    // The open WAV part holds more than wavDataLimit bytes of samples; its owner cuts it there.
    bool wavPartFull() const;

    // Readers safe from any thread.
    ClipLookup clip(std::uint64_t forSegmentAt, std::uint64_t preRoll) const;
    RecordingManifest manifest() const;
    std::optional<std::string> writeFailure() const;
    bool outOfSpace() const;
    std::optional<std::uint64_t> capBytes() const;
    bool isPartOpen() const;
    std::size_t parts() const;
    std::uint64_t bytes() const;

    const std::string& directory() const noexcept { return directory_; }

private:
    struct ClosedOpens {
        std::int64_t part;
        std::vector<PartSidecar::SquelchOpen> opens;
    };

    std::int64_t wallTime(std::uint64_t sample) const;
    const StoredAnchor* newestAnchor() const;
    std::string partFileName(std::uint64_t start) const;
    bool writeBlock(const void* data, std::size_t size, std::uint64_t frames);
    void trimToCap();
    void persist();
    void fail(std::string message, int error);

    const std::string directory_;
    const std::string captureID_;
    const std::uint64_t centerHz_;
    const std::shared_ptr<spdlog::logger> log_;

    // Owner-thread state: only the owner reads or writes it.
    int fd_ = -1;
    std::string partPath_;
    std::uint64_t partStartSample_ = 0;
    std::uint64_t partSamples_ = 0;
    double peakSquared_ = 0;
    double sumSquares_ = 0;
    std::vector<std::byte> buffer_;
    std::vector<float> aligned_; // for an IQ block that does not start on a float boundary
    ClipLedger clips_;
    DropLedger drops_;
    std::uint64_t clipRate_ = 0;

    // Shared state, under state_.
    mutable std::mutex state_;
    RecordingManifest manifest_;
    std::int64_t partNumber_ = 0;
    std::uint64_t partBytes_ = 0;
    bool partOpen_ = false;
    std::vector<PartSidecar::SquelchOpen> squelchOpens_;
    std::optional<std::uint64_t> pendingOpen_;
    std::vector<ClosedOpens> closedOpens_;
    bool closed_ = false;
    std::optional<std::string> writeFailure_;
    bool outOfSpace_ = false;
    std::optional<std::uint64_t> capBytes_;
};

} // namespace corvane::server

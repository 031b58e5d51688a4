#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneServer/Decoders/Segmenter.hpp"
#include "CorvaneServer/Recording/RecordingManifest.hpp"
#include "CorvaneServer/Recording/WAVReader.hpp"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {

class RecordingStore;

// A finished audio recording as decoder input: its parts, the stretches to decode (whole parts for a
// continuous decoder, padded squelch openings for a segmented one), a reader that turns one stretch
// into plug-in frames, and the way back from a decoded record's time to where it came from. A value
// its owner keeps; nothing is shared.
class RecordingSource {
public:
    struct Part {
        std::int64_t number = 0;
        std::string path; // empty when the manifest's file name is not a part of this recording
        std::uint64_t startSample = 0;
        std::uint64_t endSample = 0;
        std::uint64_t frames = 0;
        std::string captureID;
        double captureRate = 0;
    };
    struct Item {
        std::size_t part = 0; // index into parts()
        Segmenter::Span span;
        friend bool operator==(const Item&, const Item&) = default;
    };
    struct Location {
        std::size_t item = 0;
        std::int64_t part = 0;
        std::uint32_t over = 0;
        std::string captureID;
        friend bool operator==(const Location&, const Location&) = default;
    };

    // Reads one item as plug-in frames of at most 4,096 samples; stream id and seq are the caller's.
    class FrameReader {
    public:
        // `gapFrom`: where the previous item ended, when that leaves a hole before this one. Throws
        // WAVReader's EngineError for a part file that is not the WAV a recording writes.
        FrameReader(const RecordingSource& source, Item item, std::optional<std::uint64_t> gapFrom);
        // The next frame, or nothing once the item is done.
        std::optional<corvane::v1::Frame> next();

    private:
        const RecordingSource* source_;
        Item item_;
        const Part* part_;
        WAVReader reader_;
        std::uint64_t at_ = 0;
        std::uint64_t end_ = 0;
        std::optional<std::uint64_t> gapFrom_;
        bool first_ = true;
        bool ended_ = false;
    };

    static constexpr std::size_t maxFrameSamples = 4096;

    // Refuses, in this order: a text that is not a recording URI, a URI naming one part, an unknown
    // recording (JOB_NOT_FOUND), an IQ recording (UNIMPLEMENTED) and one still being written.
    static RecordingSource open(std::string_view uri, RecordingStore& store,
                                const corvane::v1::DecoderInput& input);

    const std::string& recordingID() const noexcept { return recordingID_; }
    const RecordingManifest& manifest() const noexcept { return manifest_; }
    const std::vector<Part>& parts() const noexcept { return parts_; }
    const std::vector<Item>& items() const noexcept { return items_; }
    bool segmented() const noexcept { return segmented_; }
    // The first part's capture rate, truncated; 0 without parts.
    std::uint64_t captureRate() const noexcept;

    // The item, part and opening a decoded record's time came from.
    std::optional<Location> locate(const corvane::v1::SampleTime& time) const;

    // Audio frame of capture sample `x` in `part`, and back.
    std::uint64_t frameAt(std::uint64_t x, const Part& part) const noexcept;
    std::uint64_t sampleAt(std::uint64_t frame, const Part& part) const noexcept;

private:
    RecordingSource() = default;

    std::string recordingID_;
    RecordingManifest manifest_;
    std::vector<Part> parts_;
    std::vector<Item> items_;
    bool segmented_ = false;
};

} // namespace corvane::server

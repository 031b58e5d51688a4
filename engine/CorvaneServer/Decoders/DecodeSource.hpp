#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvane::v1 {
class Frame;
class SampleTime;
} // namespace corvane::v1

namespace corvane::server {

// A finished recording as a decode runner reads it: the stretches ("items") to feed in order, a reader
// for each, and the way back from a decoded record's time to its item. One implementation reads the
// recordings store; tests give their own.
class DecodeSource {
public:
    // Where an item lies.
    struct Place {
        std::size_t part = 0;            // index of its part; items of one part share it
        std::string captureID;           // of its part
        std::uint64_t partEndSample = 0; // capture sample just past its part
    };
    struct Location {
        std::size_t item = 0;
        std::int64_t part = 0; // the part's number in its URI
        std::uint32_t over = 0;
        std::string captureID;
    };
    // The recording's own facts that the plug-in's descriptor carries.
    struct Facts {
        std::uint64_t frequencyHz = 0;
        std::uint64_t sampleRate = 0; // the audio's
        std::string mode;             // as the recording wrote it
        std::uint32_t bandwidthHz = 0;
        std::uint64_t captureRate = 0; // the first part's; 0 without parts
    };
    class Reader {
    public:
        virtual ~Reader() = default;
        // The item's next frame (stream id and seq are the caller's), or nothing at its end.
        virtual std::optional<corvane::v1::Frame> next() = 0;
    };

    virtual ~DecodeSource() = default;

    virtual const std::string& recordingID() const = 0;
    virtual std::size_t items() const = 0;
    virtual Place place(std::size_t item) const = 0;
    // One item per transmission rather than per part.
    virtual bool segmented() const = 0;
    virtual Facts facts() const = 0;
    // Throws (an EngineError for a part that is not the file a recording writes) when the item's part
    // cannot be opened. `gapFrom`: where a hole before the item's first frame begins.
    virtual std::unique_ptr<Reader> open(std::size_t item, std::optional<std::uint64_t> gapFrom) const = 0;
    virtual std::optional<Location> locate(const corvane::v1::SampleTime& time) const = 0;
};

} // namespace corvane::server

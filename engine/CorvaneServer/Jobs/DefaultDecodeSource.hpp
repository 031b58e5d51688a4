/*
 * Adapts one RecordingSource, held by value, to the DecodeSource interface; short queries forward
 * straight to it, while those that need a lookup or conversion are defined out of line.
 */
#pragma once

#include <memory>

#include "CorvaneServer/Decoders/DecodeSource.hpp"
#include "CorvaneServer/Jobs/RecordingSource.hpp"

namespace corvane::server {

// A finished recording of the recordings store as a decode runner's input.
class DefaultDecodeSource final : public DecodeSource {
public:
    explicit DefaultDecodeSource(RecordingSource source) : source_(std::move(source)) {}

    const std::string& recordingID() const override { return source_.recordingID(); }
    std::size_t items() const override { return source_.items().size(); }
    Place place(std::size_t item) const override;
    bool segmented() const override { return source_.segmented(); }
    Facts facts() const override;
    std::unique_ptr<Reader> open(std::size_t item, std::optional<std::uint64_t> gapFrom) const override;
    std::optional<Location> locate(const corvane::v1::SampleTime& time) const override;

    // The reference points into this object, so it must not outlive it.
    const RecordingSource& recording() const noexcept { return source_; }

private:
    // Const, so no other recording can be assigned after construction.
    const RecordingSource source_;
};

} // namespace corvane::server

#pragma once

#include <cstdint>
#include <memory>

#include "CorvaneServer/Bulk/FrameRing.hpp"
#include "EngineCore/DSP/Spectrum/PersistenceAccumulator.hpp"
#include "EngineCore/SpectrumSink.hpp"

namespace corvane::server {

// Adds every spectrum row of a capture's ladder to a persistence histogram and, at most once per
// emit interval of capture samples, writes the histogram's snapshot as one frame.
class PersistenceFrameSink final : public engine::SpectrumSink {
public:
    // emitInterval in capture samples; 0 is taken as 1. The ring's slots hold the whole snapshot
    // (bins x levels x 2 bytes); a smaller slot gives empty payloads.
    PersistenceFrameSink(std::shared_ptr<FrameRing> ring,
                         std::shared_ptr<engine::PersistenceAccumulator> accumulator,
                         std::uint64_t emitInterval);

    // No frame for the first row; afterwards one when the row's index reached the next emission,
    // with sample start = the index and count = rows accumulated. Missed intervals are skipped;
    // an index that went back pulls the next emission to index + interval.
    void write(std::span<const float> row, const engine::SampleTime& at, std::uint64_t centerHz,
               std::uint64_t spanHz, std::int64_t looks) noexcept override;

    const std::shared_ptr<FrameRing>& ring() const noexcept { return ring_; }
    const std::shared_ptr<engine::PersistenceAccumulator>& accumulator() const noexcept {
        return accumulator_;
    }
    std::uint64_t emitInterval() const noexcept { return emitInterval_; }

private:
    const std::shared_ptr<FrameRing> ring_;
    const std::shared_ptr<engine::PersistenceAccumulator> accumulator_;
    const std::uint64_t emitInterval_;
    // The DSP thread's alone.
    std::uint64_t nextEmit_ = 0;
    bool started_ = false;
};

} // namespace corvane::server

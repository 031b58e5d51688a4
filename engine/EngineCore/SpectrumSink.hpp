#pragma once

#include <cstdint>
#include <span>

#include "EngineCore/SampleTime.hpp"

namespace corvane::engine {

// Everything that receives spectrum rows (bulk streams, scan and monitor jobs).
class SpectrumSink {
public:
    virtual ~SpectrumSink() = default;

    // row   : one dB value per bin, bin 0 at the lowest frequency; lent for the call only
    // at    : the capture position of the block that completed the row
    // looks : spectra combined into the row
    // Called on the capture's DSP thread: must not block, allocate or throw.
    virtual void write(std::span<const float> row, const SampleTime& at, std::uint64_t centerHz,
                       std::uint64_t spanHz, std::int64_t looks) noexcept = 0;
};

} // namespace corvane::engine

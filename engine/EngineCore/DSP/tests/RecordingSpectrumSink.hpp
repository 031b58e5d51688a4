#pragma once

#include <cstdint>
#include <vector>

#include "EngineCore/SpectrumSink.hpp"

namespace corvane::engine {

// Keeps a copy of every row it is given, with where the borrowed buffer lay.
class RecordingSpectrumSink : public SpectrumSink {
public:
    struct Row {
        std::vector<float> values;
        const float* data;
        SampleTime at;
        std::uint64_t centerHz, spanHz;
        std::int64_t looks;
    };

    void write(std::span<const float> row, const SampleTime& at, std::uint64_t centerHz, std::uint64_t spanHz,
               std::int64_t looks) noexcept override {
        rows.push_back(Row{{row.begin(), row.end()}, row.data(), at, centerHz, spanHz, looks});
    }
    std::vector<std::uint64_t> indices() const {
        std::vector<std::uint64_t> out;
        for (const Row& r : rows)
            out.push_back(r.at.sampleIndex);
        return out;
    }

    std::vector<Row> rows;
};

} // namespace corvane::engine

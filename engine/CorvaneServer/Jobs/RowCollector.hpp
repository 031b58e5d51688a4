#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "EngineCore/SampleTime.hpp"
#include "EngineCore/SpectrumSink.hpp"

namespace corvane::server {

// The newest spectrum rows of a capture, handed from its DSP thread to a scan's or monitor's task. A
// full ring drops its oldest row. write never allocates and holds the lock for one row copy.
class RowCollector final : public engine::SpectrumSink {
public:
    struct Row {
        std::vector<float> db; // the values the row brought, at most the collector's width
        std::int64_t bins = 0; // how many: db.size()
        engine::SampleTime time;
        std::uint64_t centerHz = 0;
        std::uint64_t spanHz = 0;
        std::int64_t looks = 0;
    };

    // Both positive.
    RowCollector(std::int64_t bins, std::int64_t depth);

    void write(std::span<const float> row, const engine::SampleTime& at, std::uint64_t centerHz,
               std::uint64_t spanHz, std::int64_t looks) noexcept override;
    // The waiting rows, oldest first, each its own copy; the ring is empty afterwards.
    std::vector<Row> drain();

    std::int64_t bins() const noexcept { return bins_; }
    std::int64_t depth() const noexcept { return depth_; }

private:
    struct Slot {
        std::int64_t copied = 0; // values of the slot's storage this row wrote
        engine::SampleTime time;
        std::uint64_t centerHz = 0;
        std::uint64_t spanHz = 0;
        std::int64_t looks = 0;
    };

    const std::int64_t bins_;
    const std::int64_t depth_;
    std::mutex mutex_; // guards everything below but the storage's address
    std::vector<float> storage_;
    std::vector<Slot> slots_;
    std::int64_t write_ = 0;
    std::int64_t read_ = 0;
    std::int64_t count_ = 0;
};

} // namespace corvane::server

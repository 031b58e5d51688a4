#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "EngineCore/DSP/Kernels/AlignedBuffer.hpp"
#include "EngineCore/DSP/Spectrum/SpectrumAnalyzer.hpp"
#include "EngineCore/SampleBuffer.hpp"
#include "EngineCore/SampleTime.hpp"
#include "EngineCore/SpectrumLadder.hpp"

namespace corvane::engine {

// A capture's spectrum subscriptions: each FFT size is transformed at most once per block, whatever
// the number of its subscribers, and each subscription gets its row when due. subscribe and cancel
// run on the subscribers' threads; process on the capture's DSP thread.
class DefaultSpectrumLadder final : public SpectrumLadder {
public:
    static constexpr std::array<std::int64_t, 7> sizes = {256, 512, 1024, 2048, 4096, 8192, 16384};
    static constexpr double minRowsPerSecond = 0.1;
    static constexpr double maxRowsPerSecond = 30;
    static constexpr std::int64_t maxLooksPerRow = 64;

    DefaultSpectrumLadder();
    // The DSP thread must have stopped calling process.
    ~DefaultSpectrumLadder() override;
    DefaultSpectrumLadder(const DefaultSpectrumLadder&) = delete;
    DefaultSpectrumLadder& operator=(const DefaultSpectrumLadder&) = delete;

    SpectrumSubscription subscribe(std::int64_t bins, double rowsPerSecond, SpectrumAccumulation accumulation,
                                   DeliveryPolicy policy, std::shared_ptr<SpectrumSink> sink) override;
    void cancel(const SpectrumSubscription& subscription) override;

    // block: cf32 samples of the capture; at: its first sample; spanHz: the capture's sample rate.
    // DSP thread only, once per block; allocates nothing, frees nothing.
    void process(const SampleBuffer& block, const SampleTime& at, std::uint64_t centerHz,
                 std::uint64_t spanHz) noexcept;

    // The smallest size that holds the request (256 for anything up to 256, 16384 above 8192).
    static std::int64_t roundBins(std::int64_t bins);
    // Clamped to 0.1 ... 30; a non-finite or non-positive request gets 30.
    static double roundRate(double rowsPerSecond);

    std::int64_t subscriberCount() const;

private:
    struct Entry;
    using Table = std::vector<std::shared_ptr<Entry>>;
    // A replaced table, kept until every pass that may hold it has finished.
    struct Retired {
        std::shared_ptr<const Table> table;
        std::uint64_t passesBefore;
    };

    // Swaps in a new table and retires the old one. Called with writeLock_ held.
    void replaceTable(std::shared_ptr<const Table> next);
    // Frees retired tables the DSP thread has let go of, on the caller's thread.
    void drainRetired();
    const float* rowFor(std::size_t sizeIndex, const SampleBuffer& block) noexcept;
    void processEntry(Entry& entry, const SampleBuffer& block, const SampleTime& at, std::uint64_t centerHz,
                      std::uint64_t spanHz) noexcept;

    // Serialises subscribe, cancel and destruction; guards retired_.
    std::mutex writeLock_;
    // Guards table_ and passesStarted_; held only to copy or swap the pointer.
    mutable std::mutex lock_;
    std::shared_ptr<const Table> table_;
    std::uint64_t passesStarted_ = 0;
    std::atomic<std::uint64_t> passesFinished_{0};
    std::vector<Retired> retired_;

    std::array<std::unique_ptr<SpectrumAnalyzer>, sizes.size()> analyzers_;
    std::array<AlignedBuffer<float>, sizes.size()> rows_;
    std::array<bool, sizes.size()> computed_{};
};

} // namespace corvane::engine

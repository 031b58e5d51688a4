/*
 * Filters and decimates a complex stream held in one interleaved work buffer: old samples first,
 * new ones appended behind them. The three entry points differ only in how samples reach the
 * buffer and leave the filter; filterAppended does the shared work and moves the unused tail to
 * the front. pending_ counts the held complex samples, so offsets into the buffer are twice that.
 */
#include "EngineCore/DSP/Filters/FIRDecimator.hpp"

#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/Precondition.hpp"

#include <utility>

namespace corvane::engine {

FIRDecimator::FIRDecimator(std::vector<float> taps, int64_t decimation, int64_t maxBlock)
    : taps_(std::move(taps)), decimation_(decimation), maxBlock_(maxBlock) {
    const auto t = static_cast<int64_t>(taps_.size());
    precondition(maxBlock > 0, "FIRDecimator maxBlock must be > 0");
    precondition(decimation > 0, "FIRDecimator decimation must be > 0");
    // Having at least decimation taps means that no step skips past the held samples, so pending_
    // cannot go negative.
    precondition(t > 0 && t >= decimation, "FIRDecimator needs at least decimation taps");
    // Paired and zero-padded for the lane kernel; the work buffer keeps 16 floats of slack for the
    // padded reads past the last window (they meet zero taps).
    tapPtr_ = AlignedBuffer<float>((2 * t + 7) / 8 * 8);
    for (int64_t j = 0; j < t; ++j) {
        tapPtr_[2 * j] = taps_[static_cast<std::size_t>(j)];
        tapPtr_[2 * j + 1] = taps_[static_cast<std::size_t>(j)];
    }
    // At most t − 1 samples are held between calls, so a full block always fits behind them.
    workCapacity_ = maxBlock + t + decimation - 1;
    work_ = AlignedBuffer<float>(2 * workCapacity_ + 16);
    splitOut_ = AlignedBuffer<float>(2 * maxOutput());
    // Starting with t − 1 zeros lets the very first input sample complete a window and give an
    // output.
    pending_ = t - 1;
}

int64_t FIRDecimator::filterAppended(int64_t count, float* outIQ) {
    const auto t = static_cast<int64_t>(taps_.size());
    const int64_t total = pending_ + count;
    // With 5 taps, decimation 3, 4 held and 4 new samples, total is 8 and outputs is (8 − 5) / 3 +
    // 1 = 2; 6 are consumed and 2 stay for the next call.
    const int64_t outputs = total >= t ? (total - t) / decimation_ + 1 : 0;
    Kernels::firDecimatePaired(work_.data(), tapPtr_.data(), tapPtr_.size(), decimation_, outIQ, outputs);
    const int64_t consumed = outputs * decimation_;
    pending_ = total - consumed;
    // The ranges overlap when more samples are held than consumed, so this relies on a copy that
    // tolerates moving data down within one buffer.
    Kernels::copy(work_.data() + 2 * consumed, work_.data(), 2 * pending_);
    return outputs;
}

int64_t FIRDecimator::processInterleaved(const float* iq, int64_t count, float* outIQ) {
    precondition(count <= maxBlock_, "FIRDecimator block exceeds maxBlock");
    if (count <= 0) {
        return 0;
    }
    Kernels::copy(iq, work_.data() + 2 * pending_, 2 * count);
    return filterAppended(count, outIQ);
}

// The samples already lie at appendSlot(). That address moves with pending_, so it must be fetched
// anew for each block.
int64_t FIRDecimator::processAppended(int64_t count, float* outIQ) {
    precondition(count <= maxBlock_, "FIRDecimator block exceeds maxBlock");
    return count <= 0 ? 0 : filterAppended(count, outIQ);
}

int64_t FIRDecimator::process(const float* re, const float* im, int64_t count, float* outRe, float* outIm) {
    precondition(count <= maxBlock_, "FIRDecimator block exceeds maxBlock");
    if (count <= 0) {
        return 0;
    }
    Kernels::interleave(re, im, work_.data() + 2 * pending_, count);
    const int64_t outputs = filterAppended(count, splitOut_.data());
    Kernels::deinterleave(splitOut_.data(), outRe, outIm, outputs);
    return outputs;
}

// Restores the state the constructor leaves; the zeros matter because the first windows read them
// as history.
void FIRDecimator::reset() {
    pending_ = static_cast<int64_t>(taps_.size()) - 1;
    work_.zero();
}

} // namespace corvane::engine

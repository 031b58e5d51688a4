/*
 * Filters and decimates a real stream by appending each block to the samples held from earlier
 * calls, running every complete window, and keeping the rest at the front of the work buffer. The
 * result does not depend on where the stream is cut into blocks.
 */
#include "EngineCore/DSP/Filters/RealFIRDecimator.hpp"

#include "EngineCore/DSP/Kernels/Kernels.hpp"
#include "EngineCore/Precondition.hpp"

#include <algorithm>
#include <utility>

namespace corvane::engine {

RealFIRDecimator::RealFIRDecimator(std::vector<float> taps, int64_t decimation, int64_t maxBlock)
    : taps_(std::move(taps)), decimation_(decimation), maxBlock_(maxBlock) {
    const auto t = static_cast<int64_t>(taps_.size());
    precondition(maxBlock > 0, "RealFIRDecimator maxBlock must be > 0");
    precondition(decimation > 0, "RealFIRDecimator decimation must be > 0");
    precondition(t > 0 && t >= decimation, "RealFIRDecimator needs at least decimation taps");
    tapPtr_ = AlignedBuffer<float>(t);
    std::copy(taps_.begin(), taps_.end(), tapPtr_.data());
    workCapacity_ = maxBlock + t + decimation - 1;
    work_ = AlignedBuffer<float>(workCapacity_);
    pending_ = t - 1;
}

int64_t RealFIRDecimator::process(const float* in, int64_t count, float* out) {
    precondition(count <= maxBlock_, "RealFIRDecimator block exceeds maxBlock");
    if (count <= 0) {
        return 0;
    }
    const auto t = static_cast<int64_t>(taps_.size());
    Kernels::copy(in, work_.data() + pending_, count);
    const int64_t total = pending_ + count;
    // With 55 taps, decimation 5, 54 held and 12 new samples, total is 66 and outputs is 11 / 5 +
    // 1 = 3; 15 are consumed and 51 stay.
    const int64_t outputs = total >= t ? (total - t) / decimation_ + 1 : 0;
    // The first tap meets the oldest sample of a window, so asymmetric taps would act reversed in
    // time.
    Kernels::firDecimateReal(work_.data(), tapPtr_.data(), t, decimation_, out, outputs);
    const int64_t consumed = outputs * decimation_;
    pending_ = total - consumed;
    Kernels::copy(work_.data() + consumed, work_.data(), pending_);
    return outputs;
}

void RealFIRDecimator::reset() {
    pending_ = static_cast<int64_t>(taps_.size()) - 1;
    work_.zero();
}

} // namespace corvane::engine

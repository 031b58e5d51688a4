#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"

#include "EngineCore/DSP/Spectrum/FFTPlan.hpp"
#include "EngineCore/Precondition.hpp"

#include <fftw3.h>
#include <map>
#include <mutex>

namespace corvane::engine {

namespace {

struct CacheState {
    std::mutex mutex;
    std::map<int64_t, std::shared_ptr<const FFTWPlans>> plans;
    FFTPlanCache::Rigor rigor = FFTPlanCache::Rigor::measure;
};

CacheState& state() {
    // Never destroyed: plans stay valid for analyzers that outlive static destruction.
    static CacheState* const instance = new CacheState;
    return *instance;
}

constexpr double kMeasureSecondsPerPlan = 0.05;

fftwf_plan planOne(int64_t size, unsigned flags, float* ri, float* ii, float* ro, float* io) {
    fftwf_iodim dim{static_cast<int>(size), 1, 1};
    return fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, ri, ii, ro, io, flags);
}

} // namespace

std::shared_ptr<const FFTWPlans> FFTPlanCache::plansFor(int64_t size) {
    precondition(FFTPlan::isValidSize(size), "FFT size must be a power of two of at least 8");
    CacheState& cache = state();
    std::lock_guard lock(cache.mutex);
    if (auto found = cache.plans.find(size); found != cache.plans.end()) {
        return found->second;
    }
    // MEASURE overwrites its arrays, so it plans on scratch of its own.
    const auto n = static_cast<std::size_t>(size);
    auto* scratch = static_cast<float*>(fftwf_malloc(4 * n * sizeof(float)));
    precondition(scratch != nullptr, "FFT planning scratch allocation failed");
    float* ri = scratch;
    float* ii = scratch + n;
    float* ro = scratch + 2 * n;
    float* io = scratch + 3 * n;
    const unsigned rigor = cache.rigor == Rigor::measure ? FFTW_MEASURE : FFTW_ESTIMATE;
    // Measuring the large sizes without a bound took seconds per size, and a capture's spectrum
    // ladder plans several at once: its first CreateCapture then took ten seconds or more.
    fftwf_set_timelimit(kMeasureSecondsPerPlan);
    auto plans = std::make_shared<FFTWPlans>();
    plans->aligned = planOne(size, rigor, ri, ii, ro, io);
    plans->unaligned = planOne(size, rigor | FFTW_UNALIGNED, ri, ii, ro, io);
    fftwf_free(scratch);
    precondition(plans->aligned != nullptr && plans->unaligned != nullptr,
                 "FFTW could not plan the transform");
    cache.plans.emplace(size, plans);
    return plans;
}

void FFTPlanCache::setRigor(Rigor rigor) {
    CacheState& cache = state();
    std::lock_guard lock(cache.mutex);
    cache.rigor = rigor;
}

} // namespace corvane::engine

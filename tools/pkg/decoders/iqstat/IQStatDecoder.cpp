/*
 * Measures the mean power of fixed-length blocks of IQ samples and sends one record per block.
 * feedIQ cuts incoming frames at block ends and adds up squares; a block may span several frames,
 * so its sum and count stay in members until flush turns them into a record and clears them.
 * Capture positions of the last record's end and the current block's start are kept alongside, to
 * tell how much a gap skipped.
 */
#include "pkg/decoders/iqstat/IQStatDecoder.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <span>

#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/plugin/Manifest.hpp"

namespace corvane::tools::iqstat {

namespace {

// Stands in for the logarithm of zero; any mean square below 1e-20 reads the same as silence.
constexpr double kFloorDbfs = -200;

// Sum of I^2 + Q^2 in doubles. Sixteen partial sums, one per float of eight samples, let the adds
// run side by side in vector lanes; the total differs from the one-by-one sum in its last bits
// only. The AVX2 copy is picked at load time where the processor has it.
__attribute__((target_clones("avx2", "default"))) double
sumOfSquares(std::span<const std::complex<float>> samples) {
    constexpr std::size_t kLanes = 16;
    // The standard lets an array of std::complex<float> be read as I, Q, I, Q floats, and a sum of
    // squares need not tell them apart.
    const auto* floats = reinterpret_cast<const float*>(samples.data());
    const std::size_t n = 2 * samples.size();
    double lane[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (std::size_t j = 0; j < kLanes; ++j) {
            const double v = floats[i + j];
            lane[j] += v * v;
        }
    }
    double sum = 0;
    for (const double partial : lane) {
        sum += partial;
    }
    // Takes up i where the lanes stopped: 13 samples are 26 floats, 16 in lanes and 10 here.
    for (; i < n; ++i) {
        const double v = floats[i];
        sum += v * v;
    }
    return sum;
}

} // namespace

// A rate of 1 halves to 0 in integer division; a block of 0 samples would keep feedIQ looping
// without progress, hence the minimum of 1.
IQStatDecoder::IQStatDecoder(std::uint32_t rate)
    : clock_(rate), block_(std::max<std::int64_t>(1, rate / 2)) {}

void IQStatDecoder::start(const v1::StreamDescriptor& descriptor) {
    clock_.start(descriptor);
    centerHz_ = descriptor.center_hz();
}

void IQStatDecoder::feedIQ(std::span<const std::complex<float>> samples, const v1::SampleTime* at,
                           const v1::Gap* gap, const plugin::RecordSink& sink) {
    // Gives a gap that comes before any record a position to count from.
    if (at != nullptr && !lastEnd_)
        lastEnd_ = captureIndex(at, 0);
    // The gap lies before this frame's samples. lastEnd_ stays, so the skip reported next covers
    // the dropped partial block too, and several gaps before one record add up.
    if (gap != nullptr) {
        sumSq_ = 0;
        count_ = 0;
        afterGap_ = true;
    }
    std::size_t done = 0;
    while (done < samples.size()) {
        if (count_ == 0)
            blockStart_ = captureIndex(at, static_cast<std::int64_t>(done));
        // Runs up to the block's end without a branch per sample.
        const auto take =
            std::min<std::size_t>(samples.size() - done, static_cast<std::size_t>(block_ - count_));
        // take is at least 1, as a full block is flushed at once. With a block of 4 and a frame of
        // 6, four samples complete a record and two wait for the next frame.
        sumSq_ += sumOfSquares(samples.subspan(done, take));
        count_ += static_cast<std::int64_t>(take);
        done += take;
        if (count_ == block_) {
            flush(at, static_cast<std::int64_t>(done), sink);
        }
    }
}

void IQStatDecoder::flush(const v1::SampleTime* at, std::int64_t offset, const plugin::RecordSink& sink) {
    double power = kFloorDbfs;
    if (count_ > 0) {
        // The mean square is already a power, hence the factor 10: a mean of 0.25 gives about
        // -6.02 dBFS.
        const double mean = sumSq_ / static_cast<double>(count_);
        if (mean > 0) {
            power = std::max(kFloorDbfs, 10 * std::log10(mean));
        }
    }
    v1::DecodeRecord record;
    record.set_protocol("iqstat");
    record.set_kind("power");
    auto& fields = *record.mutable_fields();
    fields["power_dbfs"].set_number(power);
    fields["sample_rate"].set_integer(static_cast<std::int64_t>(clock_.rate()));
    fields["samples"].set_integer(count_);
    fields["center_hz"].set_integer(static_cast<std::int64_t>(centerHz_));
    // Has to come before record.time() is read below.
    clock_.stamp(record, at, offset);
    // Only a marked gap restarts a block, so a jump in the times without one stays visible.
    if (afterGap_ && lastEnd_ && at != nullptr && blockStart_ > *lastEnd_)
        fields["skipped_samples"].set_integer(static_cast<std::int64_t>(blockStart_ - *lastEnd_));
    afterGap_ = false;
    // Moved on only after the skip was worked out from the previous record's end.
    if (at != nullptr)
        lastEnd_ = record.time().sample_index();
    sink(record);
    sumSq_ = 0;
    count_ = 0;
}

// Stamps a scratch record so that block starts and record times go through the same conversion.
// With a capture at 16 and IQ at 8 samples per second, offset 4 lies 8 capture samples after the
// frame's start.
std::uint64_t IQStatDecoder::captureIndex(const v1::SampleTime* at, std::int64_t offset) const {
    if (at == nullptr)
        return 0;
    v1::DecodeRecord stamped;
    clock_.stamp(stamped, at, offset);
    return stamped.time().sample_index();
}

v1::DecoderManifest iqstatManifest() {
    v1::DecoderManifest m;
    m.set_name("iqstat");
    m.set_version("0.1.0");
    m.set_description("IQ path test decoder: block power over the capture's complex baseband");
    m.set_license("Apache-2.0");
    m.mutable_recipe()->add_frequencies_hz(100000000);
    m.mutable_recipe()->set_mode(v1::NFM);
    m.mutable_input()->set_mode(v1::CONTINUOUS);
    m.mutable_input()->set_signal(v1::SIGNAL_IQ);
    m.add_outputs(v1::SHAPE_RECORDS);
    // The hinted names and number types match the fields that flush sets; change them together.
    plugin::addFieldHint(m, "power_dbfs", v1::NUMBER, "dBFS",
                         "mean power of the block, 10*log10(mean |x|^2)");
    plugin::addFieldHint(m, "sample_rate", v1::INTEGER, "Hz", "the capture's IQ sample rate");
    plugin::addFieldHint(m, "samples", v1::INTEGER, "", "samples counted since the last record");
    plugin::addFieldHint(m, "center_hz", v1::INTEGER, "Hz", "the capture's center frequency");
    plugin::addFieldHint(m, "skipped_samples", v1::INTEGER, "",
                         "capture samples between the last record and this block that no record "
                         "measured: a gap the daemon marked and the block it cut short; absent when the "
                         "block follows on");
    m.set_executable("corvdec-iqstat");
    return m;
}

} // namespace corvane::tools::iqstat

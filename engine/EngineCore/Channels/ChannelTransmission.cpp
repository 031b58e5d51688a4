/*
 * Turns the totals of an open transmission into one closing squelch record. The record is pushed
 * before the totals are cleared, because it is filled from them.
 */
#include "EngineCore/Channels/ChannelTransmission.hpp"

#include "EngineCore/Channels/ChannelRecords.hpp"

#include <limits>
#include <utility>

namespace corvane::engine {

namespace {
constexpr float noPeakYet = std::numeric_limits<float>::quiet_NaN();
} // namespace

ChannelTransmission::ChannelTransmission(std::shared_ptr<ChannelTelemetryQueue> telemetry)
    : telemetry_(std::move(telemetry)), peakPowerDBFS_(noPeakYet), peakSNRDB_(noPeakYet) {}

bool ChannelTransmission::end() noexcept {
    bool pushed = false;
    if (announced_ && lastBlockTime_) {
        announced_ = false;
        pushClosing();
        pushed = true;
    }
    forgetOpen();
    return pushed;
}

void ChannelTransmission::noCore() noexcept {
    // A slot may stay empty for many blocks; zeroing owner_ makes the calls after the first do
    // nothing.
    if (owner_ != 0) {
        owner_ = 0;
        end();
    }
}

void ChannelTransmission::pushClosing() noexcept {
    ChannelTelemetryRecord closing =
        blockRecord(ChannelTelemetryRecord::Kind::squelch,
                    SampleTime{lastBlockTime_->captureID, lastBlockEnd_}, noPeakYet, noPeakYet, false);
    closing.openSamples = openSamples_;
    closing.peakSNRDB = peakSNRDB_;
    closing.peakPowerDBFS = peakPowerDBFS_;
    telemetry_->push(closing);
}

void ChannelTransmission::forgetOpen() noexcept {
    openSamples_ = 0;
    peakPowerDBFS_ = noPeakYet;
    peakSNRDB_ = noPeakYet;
}

void ChannelTransmission::raise(float& peak, float value) noexcept {
    // A comparison with NaN is false, so the negated test lets a first value replace the NaN peak,
    // which `value > peak` would not. A peak of -40 stays when -50 arrives.
    if (!(value <= peak)) {
        peak = value;
    }
}

} // namespace corvane::engine

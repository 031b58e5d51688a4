/*
 * Puts a channel's squelch and noise floor on comparable dB scales and turns sample positions into
 * ages in seconds. The functions keep no state: each works only from its arguments and gives
 * nullopt or NaN when one is missing or unusable. Spectrum levels are per bin while squelch
 * applies to the whole channel, so the conversions depend on bandwidth and sample rate.
 */
#include "CorvaneClient/Readings/ChannelMeasures.hpp"

#include "CorvaneClient/Readings/SpectrumFold.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::app {

std::optional<double> ChannelMeasures::channelFloorDB(const std::optional<corvane::v1::Capture>& capture,
                                                      const std::optional<corvane::v1::Channel>& channel,
                                                      float heldFloorDB) {
    if (!capture || !channel) {
        return std::nullopt;
    }
    const double floor = SpectrumFold::channelFloorDB(static_cast<double>(heldFloorDB), bins,
                                                      capture->sample_rate(), channel->bandwidth_hz());
    // Drops NaN and infinities here, so a caller that gets a value can do arithmetic with it.
    if (!std::isfinite(floor)) {
        return std::nullopt;
    }
    return floor;
}

double ChannelMeasures::squelchOverNoiseDB(const std::optional<corvane::v1::Channel>& channel,
                                           std::optional<double> channelFloorDB) {
    // A missing channel becomes NaN, so the one finiteness test below covers it too.
    const double squelch = channel ? channel->squelch_db() : std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(squelch) || !channelFloorDB || !std::isfinite(*channelFloorDB)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return squelch - *channelFloorDB;
}

std::optional<float> ChannelMeasures::squelchPerBinDB(const std::optional<corvane::v1::Capture>& capture,
                                                      const std::optional<corvane::v1::Channel>& channel,
                                                      float heldFloorDB) {
    if (!channel || !std::isfinite(channel->squelch_db())) {
        return std::nullopt;
    }
    // Both values enter the logarithm below as ratio terms, so zero has to be turned away first.
    if (!capture || capture->sample_rate() == 0 || channel->bandwidth_hz() == 0) {
        return std::nullopt;
    }
    if (std::isnan(heldFloorDB)) {
        return std::nullopt;
    }
    const double binHz = static_cast<double>(capture->sample_rate()) / static_cast<double>(bins);
    // Spreads the channel's squelch power over its bins. At 2,048,000 samples/s a bin is 1000 Hz,
    // so a 10,000 Hz channel spans 10 bins and a squelch of -60 dB becomes -70 dB per bin.
    const auto a = static_cast<float>(
        channel->squelch_db() - 10.0 * std::log10(static_cast<double>(channel->bandwidth_hz()) / binHz));
    const float b = heldFloorDB - 10.0f;
    // The higher level wins: with a held floor of -50 dB, that -70 is raised to -60.
    return a > b ? a : b;
}

std::optional<double> ChannelMeasures::secondsAgo(const std::optional<corvane::v1::SampleTime>& newest,
                                                  const corvane::v1::SampleTime& time,
                                                  const std::optional<corvane::v1::Capture>& capture) {
    if (!newest || !capture || capture->sample_rate() == 0) {
        return std::nullopt;
    }
    // Sample indexes count within one capture, so indexes from different captures can't be
    // subtracted.
    if (newest->capture_id() != time.capture_id() || newest->capture_id() != capture->capture_id()) {
        return std::nullopt;
    }
    if (newest->sample_index() < time.sample_index()) {
        return std::nullopt;
    }
    return static_cast<double>(newest->sample_index() - time.sample_index()) /
           static_cast<double>(capture->sample_rate());
}

} // namespace corvane::app

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EngineCore/Channels/ChannelConfig.hpp"
#include "EngineCore/Channels/ChannelState.hpp"
#include "EngineCore/GainElement.hpp"
#include "EngineCore/GainState.hpp"
#include "corvane/v1/control.pb.h"

// The value rules of parameter writes, apart from the session's state: each check throws the write's
// refusal as an EngineError whose target is `target`. Range checks are written so that NaN fails them.
namespace corvane::server::ParamWriteChecks {

// The channel configuration a channel write (offset_hz, bandwidth_hz, mode, squelch_db or
// squelch_auto_db) asks for, every other field kept. captureRate: samples per second, 0 when the
// channel's capture is gone; outOfCapture: the channel's state, which spares a bandwidth write the fit
// test.
engine::ChannelConfig channelConfig(const corvane::v1::ParamWrite& write, engine::ChannelConfig current,
                                    std::uint64_t captureRate, bool outOfCapture, std::string_view target);

// "unspecified" for DEMOD_MODE_UNSPECIFIED, else "UNRECOGNIZED(<n>)": how a refused mode is named.
std::string modeWord(int mode);

// A sink volume must lie within 0 to 1, ends included.
void checkVolume(double volume, std::string_view target);

// dB of a manual gain write: the nearest valid value when the element lists some, else as given (the
// radio applies its own range).
double requestedGainDB(const engine::GainElement& element, double dB);

// dB a write of `auto` false goes back to: the last manual value on this capture, else the element's
// current fixed value as reported, else the middle valid value (index count / 2 of the ascending
// list), else the middle of the range.
double restoredGainDB(const engine::GainElement& element, std::optional<double> manualDB,
                      const std::vector<engine::GainState>& reported);

} // namespace corvane::server::ParamWriteChecks

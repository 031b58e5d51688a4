#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CHackRF/CHackRF.hpp"
#include "EngineCore/Devices/HackRFProbe.hpp"

namespace corvane::engine {

// Decides whether enumeration opens a board to read its identifier; an empty gate always opens.
using HackRFProbeGate = std::function<bool(const HackRFProbe&)>;

// The libhackrf calls the HackRF device and its enumeration make. Every call is synchronous and may
// block; results are the library's codes (0 success). One instance is shared by every board.
class HackRFLibrary {
public:
    virtual ~HackRFLibrary() = default;

    // hackrf_init
    virtual int initialize() = 0;
    // Lists the boards, opening each one that is not claimed and that the gate lets through to read its
    // board identifier. Throws EngineError DEVICE_IO when the library cannot be initialised or list.
    virtual std::vector<HackRFProbe> enumerate(const std::set<std::string>& claimed,
                                               const HackRFProbeGate& shouldOpen) = 0;
    // hackrf_open_by_serial; the handle through `device`
    virtual int open(const std::string& serial, hackrf_device** device) = 0;
    // hackrf_close
    virtual int close(hackrf_device* device) = 0;
    // hackrf_set_freq
    virtual int setFrequency(hackrf_device* device, std::uint64_t hz) = 0;
    // hackrf_set_sample_rate
    virtual int setRate(hackrf_device* device, double samplesPerSecond) = 0;
    // hackrf_set_lna_gain
    virtual int setLNAGain(hackrf_device* device, std::uint32_t dB) = 0;
    // hackrf_set_vga_gain
    virtual int setVGAGain(hackrf_device* device, std::uint32_t dB) = 0;
    // hackrf_set_amp_enable, 0 or 1
    virtual int setAmpEnable(hackrf_device* device, std::uint8_t enabled) = 0;
    // hackrf_start_rx; the library's receive thread calls `callback` with `context` as rx_ctx
    virtual int startReceiving(hackrf_device* device, hackrf_sample_block_cb_fn callback, void* context) = 0;
    // hackrf_stop_rx; no callback runs once it has returned
    virtual int stopReceiving(hackrf_device* device) = 0;
    // hackrf_error_name; empty when the library has no text for the code
    virtual std::string errorName(int code) = 0;
};

} // namespace corvane::engine

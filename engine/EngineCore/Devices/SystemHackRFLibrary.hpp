#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CHackRF/CHackRF.hpp"
#include "EngineCore/Devices/HackRFLibrary.hpp"

namespace corvane::engine {

// libhackrf itself, through the run-time loader.
class SystemHackRFLibrary final : public HackRFLibrary {
public:
    // The one instance.
    static const std::shared_ptr<SystemHackRFLibrary>& shared();

    int initialize() override;
    std::vector<HackRFProbe> enumerate(const std::set<std::string>& claimed,
                                       const HackRFProbeGate& shouldOpen) override;
    int open(const std::string& serial, hackrf_device** device) override;
    int close(hackrf_device* device) override;
    int setFrequency(hackrf_device* device, std::uint64_t hz) override;
    int setRate(hackrf_device* device, double samplesPerSecond) override;
    int setLNAGain(hackrf_device* device, std::uint32_t dB) override;
    int setVGAGain(hackrf_device* device, std::uint32_t dB) override;
    int setAmpEnable(hackrf_device* device, std::uint8_t enabled) override;
    int startReceiving(hackrf_device* device, hackrf_sample_block_cb_fn callback, void* context) override;
    int stopReceiving(hackrf_device* device) override;
    std::string errorName(int code) override;
};

// The libhackrf functions a board listing uses; the loader's by default, others in tests.
struct HackRFListCalls {
    int (*init)(void) = hackrf_init;
    hackrf_device_list_t* (*deviceList)(void) = hackrf_device_list;
    int (*deviceListOpen)(hackrf_device_list_t*, int, hackrf_device**) = hackrf_device_list_open;
    int (*boardIDRead)(hackrf_device*, std::uint8_t*) = hackrf_board_id_read;
    int (*close)(hackrf_device*) = hackrf_close;
    void (*deviceListFree)(hackrf_device_list_t*) = hackrf_device_list_free;
    const char* (*errorName)(enum hackrf_error) = hackrf_error_name;
};

// The board listing behind SystemHackRFLibrary::enumerate: probes in list order. Throws DEVICE_IO
// "hackrf_init failed: <name> (<code>)" or "hackrf_device_list returned null" (no target).
std::vector<HackRFProbe> enumerateHackRFBoards(const std::set<std::string>& claimed,
                                               const HackRFProbeGate& shouldOpen,
                                               const HackRFListCalls& calls);

// The model of a board identifier read with hackrf_board_id_read.
std::string hackRFBoardModel(std::uint8_t boardID);

} // namespace corvane::engine

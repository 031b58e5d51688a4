/*
 * Forwards the HackRFLibrary operations to libhackrf and builds the board listing. The wrappers
 * hand back libhackrf's codes unchanged, while the listing turns a failure of the whole pass into
 * an EngineError and a failure of one board into an entry of its own. The listing reaches the
 * driver only through the HackRFListCalls table, so other functions can take the place of the real
 * ones. It calls init itself and so does not rely on an earlier initialize().
 */
#include "EngineCore/Devices/SystemHackRFLibrary.hpp"

#include <memory>

#include <fmt/format.h>

#include "EngineCore/EngineError.hpp"

namespace corvane::engine {

namespace {

// Tests for null before reading the first character, so a null or empty name becomes "unknown
// error" and the message built from it always has text.
std::string nameOf(const HackRFListCalls& calls, int code) {
    const char* name = calls.errorName(static_cast<hackrf_error>(code));
    return name != nullptr && name[0] != '\0' ? name : "unknown error";
}

} // namespace

// Identifiers 2 and 4 share one model name. An identifier without a case, such as 9, gives plain
// "HackRF" instead of failing the listing.
std::string hackRFBoardModel(std::uint8_t boardID) {
    switch (boardID) {
    case 1:
        return "Jawbreaker";
    case 2:
    case 4:
        return "HackRF One";
    case 3:
        return "rad1o";
    case 5:
        return "HackRF Pro";
    default:
        return "HackRF";
    }
}

// Each listed board yields exactly one probe, whether it was skipped, failed to open or was read.
// With three boards of which the second fails to open, the result still has three entries in list
// order.
std::vector<HackRFProbe> enumerateHackRFBoards(const std::set<std::string>& claimed,
                                               const HackRFProbeGate& shouldOpen,
                                               const HackRFListCalls& calls) {
    int rc = calls.init();
    if (rc != 0) {
        throw EngineError::deviceIO(fmt::format("hackrf_init failed: {} ({})", nameOf(calls, rc), rc));
    }
    // The deleter frees the list on every way out of the function, exceptions included. unique_ptr
    // does not call it for a null pointer, so the throw below frees nothing.
    auto freeList = [&calls](hackrf_device_list_t* list) { calls.deviceListFree(list); };
    std::unique_ptr<hackrf_device_list_t, decltype(freeList)> list(calls.deviceList(), freeList);
    if (list == nullptr) {
        throw EngineError::deviceIO("hackrf_device_list returned null");
    }
    std::vector<HackRFProbe> probes;
    for (int i = 0; i < list->devicecount; ++i) {
        // Both the serial array and its entries may be null. A missing serial becomes an empty
        // string, since a std::string must not be built from a null pointer.
        const char* listed = list->serial_numbers != nullptr ? list->serial_numbers[i] : nullptr;
        HackRFProbe unopened{listed != nullptr ? listed : "", "HackRF", false, std::nullopt};
        // The claimed test comes first, so the gate is not asked about a claimed board; an empty
        // gate lets every other board be opened. A board skipped here carries no open error, which
        // sets it apart from one that failed.
        if (claimed.contains(unopened.serial) || (shouldOpen && !shouldOpen(unopened))) {
            probes.push_back(std::move(unopened));
            continue;
        }
        hackrf_device* device = nullptr;
        rc = calls.deviceListOpen(list.get(), i, &device);
        if (rc != 0 || device == nullptr) {
            // A zero code with a null handle still counts as a failure and is recorded as -1,
            // because an openError of 0 would read as success.
            unopened.openError = rc != 0 ? rc : -1;
            probes.push_back(std::move(unopened));
            continue;
        }
        // The start value has no case in hackRFBoardModel, so it would map to plain "HackRF" if a
        // successful read left it untouched.
        std::uint8_t boardID = 255;
        rc = calls.boardIDRead(device, &boardID);
        if (rc == 0) {
            probes.push_back(HackRFProbe{unopened.serial, hackRFBoardModel(boardID), true, std::nullopt});
        } else {
            // The board did open, but without an identifier it keeps the generic model and carries
            // the read's code as its openError.
            unopened.openError = rc;
            probes.push_back(std::move(unopened));
        }
        // Reached after a good and a failed identifier read alike, so no board stays open once its
        // probe is made. The result is ignored because the probe is already stored.
        calls.close(device);
    }
    return probes;
}

// A static local is initialised once even when several threads make the first call together. The
// returned reference stays valid for the life of the process.
const std::shared_ptr<SystemHackRFLibrary>& SystemHackRFLibrary::shared() {
    // Never destroyed: boards may still be closed while the process exits.
    static const auto* instance =
        new std::shared_ptr<SystemHackRFLibrary>(std::make_shared<SystemHackRFLibrary>());
    return *instance;
}

int SystemHackRFLibrary::initialize() {
    return hackrf_init();
}

std::vector<HackRFProbe> SystemHackRFLibrary::enumerate(const std::set<std::string>& claimed,
                                                        const HackRFProbeGate& shouldOpen) {
    // The empty braces keep the default member initialisers, which point at the loader's
    // functions.
    return enumerateHackRFBoards(claimed, shouldOpen, HackRFListCalls{});
}

int SystemHackRFLibrary::open(const std::string& serial, hackrf_device** device) {
    return hackrf_open_by_serial(serial.c_str(), device);
}

int SystemHackRFLibrary::close(hackrf_device* device) {
    return hackrf_close(device);
}

int SystemHackRFLibrary::setFrequency(hackrf_device* device, std::uint64_t hz) {
    return hackrf_set_freq(device, hz);
}

int SystemHackRFLibrary::setRate(hackrf_device* device, double samplesPerSecond) {
    return hackrf_set_sample_rate(device, samplesPerSecond);
}

int SystemHackRFLibrary::setLNAGain(hackrf_device* device, std::uint32_t dB) {
    return hackrf_set_lna_gain(device, dB);
}

int SystemHackRFLibrary::setVGAGain(hackrf_device* device, std::uint32_t dB) {
    return hackrf_set_vga_gain(device, dB);
}

int SystemHackRFLibrary::setAmpEnable(hackrf_device* device, std::uint8_t enabled) {
    return hackrf_set_amp_enable(device, enabled);
}

int SystemHackRFLibrary::startReceiving(hackrf_device* device, hackrf_sample_block_cb_fn callback,
                                        void* context) {
    return hackrf_start_rx(device, callback, context);
}

int SystemHackRFLibrary::stopReceiving(hackrf_device* device) {
    return hackrf_stop_rx(device);
}

// A null name becomes an empty string here, whereas the listing's own helper substitutes "unknown
// error".
std::string SystemHackRFLibrary::errorName(int code) {
    const char* name = hackrf_error_name(static_cast<hackrf_error>(code));
    return name != nullptr ? name : "";
}

} // namespace corvane::engine

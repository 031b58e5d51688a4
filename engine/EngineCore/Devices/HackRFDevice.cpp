/*
 * Runs a HackRF board as a receive radio: configuration calls go through a HackRFLibrary to the
 * open handle, and sample blocks come back on the library's thread. Centre, rate and gains are
 * remembered in the object; open() sends them to the board, and later setters change the
 * remembered value after the board has accepted the new one. mutex_ guards this state, while
 * lifecycleMutex_ orders starts, stops and closes and is taken first. The receive callback takes
 * neither lock and reaches its stream through an atomic pointer. Tuning, gain, rate changes and
 * streaming need open() first.
 */
#include "EngineCore/Devices/HackRFDevice.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "EngineCore/BlockingWork.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"

namespace corvane::engine {

namespace {

// The function-local static is built once, on first use, even when several threads log at the same
// time.
const std::shared_ptr<spdlog::logger>& hackrfLog() {
    static const std::shared_ptr<spdlog::logger> logger = engine::logger("corvane.hackrf");
    return logger;
}

// Settings a new device holds until setGain replaces them; open() sends them to the board. The
// keys must match the element names in makeDescriptor.
std::map<std::string, GainValue> defaultGains() {
    return {{"LNA", GainValue::db(8)}, {"VGA", GainValue::db(20)}, {"AMP", GainValue::db(0)}};
}

// Gives 0 dB both for an element with no entry and for a value that carries no dB figure.
double rememberedDB(const std::map<std::string, GainValue>& gains, const std::string& element) {
    auto found = gains.find(element);
    return found != gains.end() ? found->second.dB().value_or(0) : 0;
}

} // namespace

std::vector<HackRFProbe> HackRFDevice::enumerate(const std::set<std::string>& claimed,
                                                 const HackRFProbeGate& shouldOpen,
                                                 const std::shared_ptr<HackRFLibrary>& library) {
    // The availability test applies to the shared system library alone; another library passed in
    // is asked directly, whether or not libhackrf is loaded.
    if (library == SystemHackRFLibrary::shared() && !backendAvailable()) {
        return {};
    }
    return library->enumerate(claimed, shouldOpen);
}

std::vector<HackRFProbe> HackRFDevice::enumerate(const std::set<std::string>& claimed,
                                                 const HackRFProbeGate& shouldOpen) {
    return enumerate(claimed, shouldOpen, SystemHackRFLibrary::shared());
}

// Builds a descriptor from its arguments alone. The state is set to available each time, so a
// caller that refreshes an existing descriptor has to put the current state back.
DeviceDescriptor HackRFDevice::makeDescriptor(const HackRFProbe& probe, const DeviceID& id) {
    DeviceDescriptor descriptor;
    descriptor.id = id;
    descriptor.driver = driverName;
    descriptor.model = probe.model;
    descriptor.serial = probe.serial;
    descriptor.usbLocation = "Great Scott Gadgets/" + probe.model + "/" + probe.serial;
    descriptor.state = DeviceState::available;
    // The lower limit is 100 kHz for the exact model text "HackRF Pro" and 1 MHz for any other
    // model; the upper limit is 6 GHz for both.
    descriptor.tuningRanges = {
        {probe.model == "HackRF Pro" ? std::uint64_t{100'000} : std::uint64_t{1'000'000}, 6'000'000'000}};
    descriptor.sampleRates.assign(sampleRates.begin(), sampleRates.end());
    descriptor.nativeFormat = SampleFormat::cs8;
    // LNA moves in 8 dB steps and VGA in 2 dB steps, while AMP is either 0 or 11 dB and so lists
    // its values. setGain and applyGains compare against these names.
    descriptor.gainElements = {
        GainElement{"LNA", 0, 40, 8, false, {}},
        GainElement{"VGA", 0, 62, 2, false, {}},
        GainElement{"AMP", 0, 11, 0, false, {0, 11}},
    };
    descriptor.providesTimestamps = false;
    descriptor.features = {
        {"bias_tee", false},
        {"tx_capable", true},
        {"full_duplex", false},
        {"sample_mode", std::string("legacy_cs8")},
    };
    return descriptor;
}

// With a range of 1 MHz to 6 GHz, a centre of 100 MHz gives 101 MHz, and 6 GHz gives 5.999 GHz
// because there is no room above. In a range too narrow for either step, such as 100 to 100.5 MHz,
// it gives the lower edge, or the upper edge when the centre is already on the lower one. The
// comparisons before each subtraction keep the unsigned values from wrapping.
std::uint64_t HackRFDevice::rateChangeNudgeHz(std::uint64_t centerHz, const FrequencyRange& range) {
    constexpr std::uint64_t step = 1'000'000;
    if (range.maxHz >= centerHz && range.maxHz - centerHz >= step) {
        return centerHz + step;
    }
    if (centerHz < range.minHz || centerHz - range.minHz < step) {
        return centerHz == range.minHz ? range.maxHz : range.minHz;
    }
    return centerHz - step;
}

bool HackRFDevice::backendAvailable() {
    return corvane_hackrf_available() == 1;
}

std::optional<std::string> HackRFDevice::backendLoadError() {
    const char* reason = corvane_hackrf_load_error();
    return reason != nullptr ? std::optional<std::string>(reason) : std::nullopt;
}

// Members initialise in the order the header declares them, and this relies on it: descriptor_
// reads probe_, not the moved-from parameter, and centerHz_ reads descriptor_. The centre starts
// at the lowest tunable frequency. No hardware is touched until open().
HackRFDevice::HackRFDevice(HackRFProbe probe, DeviceID id, std::shared_ptr<HackRFLibrary> library)
    : idText_(id.string()), library_(std::move(library)), probe_(std::move(probe)),
      descriptor_(makeDescriptor(probe_, id)),
      centerHz_(descriptor_.tuningRanges.empty() ? 1'000'000 : descriptor_.tuningRanges.front().minHz),
      gainValues_(defaultGains()) {}

// The library's callback holds a raw pointer to this object, so receiving has to stop before the
// members go away.
HackRFDevice::~HackRFDevice() {
    close();
}

DeviceDescriptor HackRFDevice::descriptor() const {
    std::lock_guard lock(mutex_);
    return descriptor_;
}

// Follows the descriptor's order, LNA, VGA, AMP, rather than the map's alphabetical one.
std::vector<GainState> HackRFDevice::gains() const {
    std::lock_guard lock(mutex_);
    std::vector<GainState> states;
    for (const GainElement& element : descriptor_.gainElements) {
        auto found = gainValues_.find(element.name);
        states.push_back(
            GainState{element.name, found != gainValues_.end() ? found->second : GainValue::db(0)});
    }
    return states;
}

HackRFProbe HackRFDevice::probe() const {
    std::lock_guard lock(mutex_);
    return probe_;
}

void HackRFDevice::updateProbe(HackRFProbe probe) {
    std::lock_guard lock(mutex_);
    probe_ = std::move(probe);
    // makeDescriptor resets the state to available, so the current one is saved here and restored
    // after the rebuild.
    DeviceState state = descriptor_.state;
    descriptor_ = makeDescriptor(probe_, descriptor_.id);
    descriptor_.state = state;
    // A new model can narrow the range: a remembered 500 kHz, tunable on a HackRF Pro, becomes 1
    // MHz for another model.
    if (!descriptor_.canTune(centerHz_) && !descriptor_.tuningRanges.empty()) {
        centerHz_ = descriptor_.tuningRanges.front().minHz;
    }
}

void HackRFDevice::setState(DeviceState state) {
    std::lock_guard lock(mutex_);
    descriptor_.state = state;
}

void HackRFDevice::setOnStateChange(DeviceStateCallback callback) {
    std::lock_guard lock(mutex_);
    onStateChange_ = std::move(callback);
}

std::string HackRFDevice::nameOf(int code) const {
    std::string name = library_->errorName(code);
    return name.empty() ? "unknown error" : name;
}

// Turns a non-zero library code into an exception naming the call, for example "hackrf_set_freq
// failed: unknown error (-7)" when the library has no text for -7.
void HackRFDevice::check(int rc, const char* call) const {
    if (rc != 0) {
        throw EngineError::deviceIO(fmt::format("{} failed: {} ({})", call, nameOf(rc), rc), idText_);
    }
}

// Sends the remembered gains to a handle that open() has not stored in device_ yet, which is why
// it takes the handle as a parameter. The caller holds mutex_. The first failing call throws and
// skips the rest.
void HackRFDevice::applyGains(hackrf_device* handle) const {
    check(library_->setLNAGain(handle, static_cast<std::uint32_t>(rememberedDB(gainValues_, "LNA"))),
          "hackrf_set_lna_gain");
    check(library_->setVGAGain(handle, static_cast<std::uint32_t>(rememberedDB(gainValues_, "VGA"))),
          "hackrf_set_vga_gain");
    check(library_->setAmpEnable(handle, rememberedDB(gainValues_, "AMP") != 0 ? 1 : 0),
          "hackrf_set_amp_enable");
}

// mutex_ stays held while the blocking work runs, so the work must not lock it again. Opening an
// open device does nothing.
void HackRFDevice::open() {
    std::lock_guard lock(mutex_);
    BlockingWork::run([&] {
        if (device_ != nullptr) {
            return;
        }
        check(library_->initialize(), "hackrf_init");
        hackrf_device* handle = nullptr;
        int rc = library_->open(probe_.serial, &handle);
        // Only the permission text is reported as access denied; any other libusb failure counts
        // as the board being held by another program.
        if (rc == HACKRF_ERROR_LIBUSB) {
            // libhackrf folds libusb's failures into one code; its name carries libusb's own text.
            if (library_->errorName(rc) == "Access denied (insufficient permissions)") {
                throw EngineError::deviceAccessDenied(idText_, driverName);
            }
            throw EngineError::deviceHeldByOtherProgram(idText_);
        }
        // A zero code with a null handle is a failure too, since device_ being null means closed
        // everywhere else.
        if (rc != 0 || handle == nullptr) {
            throw EngineError::deviceIO(fmt::format("hackrf_open_by_serial failed: {} ({})", nameOf(rc), rc),
                                        idText_);
        }
        // Until device_ is set, close() knows nothing of this handle, so a failed setting has to
        // release it here. The device then stays closed and open() can be tried again.
        try {
            check(library_->setRate(handle, static_cast<double>(sampleRate_)), "hackrf_set_sample_rate");
            check(library_->setFrequency(handle, centerHz_), "hackrf_set_freq");
            applyGains(handle);
        } catch (...) {
            library_->close(handle);
            throw;
        }
        device_ = handle;
    });
}

void HackRFDevice::tune(std::uint64_t centerHz) {
    std::lock_guard lock(mutex_);
    if (!descriptor_.canTune(centerHz)) {
        throw EngineError::freqOutOfRange(centerHz, idText_);
    }
    if (device_ == nullptr) {
        throw EngineError::deviceDetached(idText_);
    }
    // The centre is remembered only after the board accepts it, because setSampleRate returns to
    // centerHz_ and open() sends it.
    check(library_->setFrequency(device_, centerHz), "hackrf_set_freq");
    centerHz_ = centerHz;
}

// Sets the rate, tunes away and tunes back to the same centre, undoing all of it when a tuning
// step fails. Refused while streaming, and that includes a stop still in progress.
void HackRFDevice::setSampleRate(std::uint64_t samplesPerSecond) {
    if (std::find(sampleRates.begin(), sampleRates.end(), samplesPerSecond) == sampleRates.end()) {
        throw EngineError::rateUnsupported(samplesPerSecond, idText_);
    }
    std::lock_guard lock(mutex_);
    if (streaming_) {
        throw EngineError::deviceBusy(idText_);
    }
    if (device_ == nullptr) {
        throw EngineError::deviceDetached(idText_);
    }
    const std::uint64_t old = sampleRate_;
    const std::uint64_t f = centerHz_;
    check(library_->setRate(device_, static_cast<double>(samplesPerSecond)), "hackrf_set_sample_rate");

    // If no range holds the centre, this one-point range makes the nudge equal to the centre
    // itself, so the board is not sent elsewhere.
    FrequencyRange range{f, f};
    auto holding = std::find_if(descriptor_.tuningRanges.begin(), descriptor_.tuningRanges.end(),
                                [&](const FrequencyRange& r) { return r.contains(f); });
    if (holding != descriptor_.tuningRanges.end()) {
        range = *holding;
    }
    const std::uint64_t nudge = rateChangeNudgeHz(f, range);
    // The return to the centre is tried only if the nudge worked; c keeps the first failure for
    // the error text.
    int c = library_->setFrequency(device_, nudge);
    if (c == 0) {
        c = library_->setFrequency(device_, f);
    }
    if (c == 0) {
        sampleRate_ = samplesPerSecond;
        return;
    }
    // All three rollback steps run even if an earlier one fails, and their codes are reported
    // together. sampleRate_ still holds the old rate, and the call throws even when the rollback
    // succeeds.
    int m = library_->setRate(device_, static_cast<double>(old));
    int o = library_->setFrequency(device_, nudge);
    int t = library_->setFrequency(device_, f);
    std::string rollback =
        m == 0 && o == 0 && t == 0
            ? std::string("previous configuration restored")
            : fmt::format("rollback failed: hackrf_set_sample_rate {} ({}), frequency nudge {} ({}), "
                          "hackrf_set_freq {} ({})",
                          nameOf(m), m, nameOf(o), o, nameOf(t), t);
    throw EngineError::deviceIO(
        fmt::format("hackrf_set_freq after sample-rate change failed: {} ({}); {}", nameOf(c), c, rollback),
        idText_);
}

void HackRFDevice::setGain(const std::string& element, const GainValue& value) {
    std::lock_guard lock(mutex_);
    std::optional<GainElement> stage = descriptor_.gainElement(element);
    if (!stage) {
        throw EngineError::gainElementUnknown(element, idText_);
    }
    std::optional<double> dB = value.dB();
    if (!dB) {
        throw EngineError::invalidArgument("HackRF gain elements do not support auto", element);
    }
    if (!std::isfinite(*dB)) {
        throw EngineError::invalidArgument("gain db must be finite", element);
    }
    // The snapped value, not the requested one, goes to the board and into gainValues_, so gains()
    // reports what was applied. For AMP, anything but 0 after snapping switches the amplifier on.
    double snapped = stage->snapped(*dB);
    if (device_ == nullptr) {
        throw EngineError::deviceDetached(idText_);
    }
    if (element == "LNA") {
        check(library_->setLNAGain(device_, static_cast<std::uint32_t>(snapped)), "hackrf_set_lna_gain");
    } else if (element == "VGA") {
        check(library_->setVGAGain(device_, static_cast<std::uint32_t>(snapped)), "hackrf_set_vga_gain");
    } else if (element == "AMP") {
        check(library_->setAmpEnable(device_, snapped != 0 ? 1 : 0), "hackrf_set_amp_enable");
    } else {
        throw EngineError::gainElementUnknown(element, idText_);
    }
    gainValues_[element] = GainValue::db(snapped);
}

// Runs on libhackrf's receive thread and must not take mutex_, which startStreaming holds while
// starting the library. Returning 0 tells libhackrf to go on receiving, even when a block is
// dropped.
int HackRFDevice::rxCallback(hackrf_transfer* transfer) {
    if (transfer == nullptr || transfer->rx_ctx == nullptr || transfer->buffer == nullptr) {
        return 0;
    }
    auto* device = static_cast<HackRFDevice*>(transfer->rx_ctx);
    Stream* stream = device->receiving_.load(std::memory_order_acquire);
    if (stream != nullptr && stream->deliver && transfer->valid_length > 1) {
        auto count = static_cast<std::uint64_t>(transfer->valid_length / 2);
        stream->deliver(SampleBuffer{transfer->buffer, static_cast<std::ptrdiff_t>(count), SampleFormat::cs8},
                        SampleTime{stream->captureID, stream->runningIndex});
        // Advanced after delivery, so a block carries the index of its first sample: 0, then
        // 131072 after a block of that size.
        stream->runningIndex += count;
    }
    return 0;
}

void HackRFDevice::startStreaming(const CaptureID& captureID, SampleDelivery delivery) {
    std::lock_guard lifecycle(lifecycleMutex_);
    std::lock_guard lock(mutex_);
    BlockingWork::run([&] {
        if (streaming_) {
            throw EngineError::deviceBusy(idText_);
        }
        if (device_ == nullptr) {
            throw EngineError::deviceDetached(idText_);
        }
        // The stream is published before the library starts, because the first block can arrive
        // before startReceiving returns. The release store pairs with the callback's acquire load,
        // which makes the stream's fields visible there.
        stream_ = std::make_unique<Stream>(Stream{std::move(delivery), captureID, 0});
        receiving_.store(stream_.get(), std::memory_order_release);
        streaming_ = true;
        int rc = library_->startReceiving(device_, &HackRFDevice::rxCallback, this);
        if (rc != 0) {
            // The pointer is cleared before the stream it refers to is freed.
            receiving_.store(nullptr, std::memory_order_release);
            stream_.reset();
            streaming_ = false;
            throw EngineError::deviceIO(fmt::format("hackrf_start_rx failed: {} ({})", nameOf(rc), rc),
                                        idText_);
        }
    });
}

void HackRFDevice::stopStreaming() noexcept {
    std::lock_guard lifecycle(lifecycleMutex_);
    stopWhileHeld();
}

// Detaches the stream under mutex_, then releases that lock for the library call, so a delivery
// that needs the lock can finish instead of blocking the stop. Does nothing when not streaming.
void HackRFDevice::stopWhileHeld() {
    hackrf_device* handle;
    std::unique_ptr<Stream> stream;
    {
        std::lock_guard lock(mutex_);
        if (!streaming_) {
            return;
        }
        // Blocks still arriving are dropped from here on.
        receiving_.store(nullptr, std::memory_order_release);
        stream = std::move(stream_);
        handle = device_;
    }
    BlockingWork::runOrInline([&] {
        // A failed stop is logged, not thrown, as both callers are noexcept; the device still
        // counts as stopped afterwards.
        int rc = library_->stopReceiving(handle);
        if (rc != 0) {
            hackrfLog()->error("hackrf_stop_rx on {} failed: {} ({})", idText_, nameOf(rc), rc);
        }
        // A callback that read the stream before it was cleared has finished once the library stopped.
        stream.reset();
        // streaming_ falls only now, so setSampleRate keeps refusing until the library call has
        // returned.
        std::lock_guard lock(mutex_);
        streaming_ = false;
    });
}

// lifecycleMutex_ is held across the stop and the close, so no start can slip in between and use a
// handle about to go. Closing a closed device does nothing.
void HackRFDevice::close() noexcept {
    std::lock_guard lifecycle(lifecycleMutex_);
    stopWhileHeld();
    BlockingWork::runOrInline([&] {
        std::lock_guard lock(mutex_);
        if (device_ == nullptr) {
            return;
        }
        int rc = library_->close(device_);
        if (rc != 0) {
            hackrfLog()->error("hackrf_close on {} failed: {} ({})", idText_, nameOf(rc), rc);
        }
        // The handle is forgotten even if the library reported an error, so a later open() asks
        // for a new one.
        device_ = nullptr;
    });
}

} // namespace corvane::engine

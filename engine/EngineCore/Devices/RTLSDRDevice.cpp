/*
 * Drives RTL-SDR dongles through librtlsdr: lists them, opens one, applies tuning, gain and
 * features, and delivers its cu8 samples from a thread of its own. A setting goes to the driver
 * first and is remembered once accepted, so that open() can replay it on a new handle. Starting,
 * stopping and closing take lifecycleMutex_ before mutex_, which guards the fields; the lifecycle
 * lock keeps them from overlapping while a stop waits with mutex_ released. Device and streaming
 * thread share a Stream, whose semaphores tell a stop when the read loop is about to begin and
 * when it has ended.
 */
#include "EngineCore/Devices/RTLSDRDevice.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <semaphore>
#include <sys/resource.h>

#include <fmt/format.h>

#include "CRTLSDR/CRTLSDR.hpp"
#include "EngineCore/BlockingWork.hpp"
#include "EngineCore/Logging.hpp"
#include "EngineCore/ThreadName.hpp"
#include "common/ThreadStart.hpp"

namespace corvane::engine {

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t bufferCount = 32;
// Two bytes make one sample, so each full buffer carries 16,384 samples: 8 ms at 2,048,000 samples
// per second.
constexpr std::uint32_t bufferBytes = 32'768;

const std::shared_ptr<spdlog::logger>& rtlsdrLog() {
    static const std::shared_ptr<spdlog::logger> logger = engine::logger("corvane.rtlsdr");
    return logger;
}

// The text up to its first zero byte, with invalid UTF-8 replaced by U+FFFD.
std::string utf8Repaired(const char* bytes, std::size_t room) {
    std::string_view text(bytes, strnlen(bytes, room));
    std::string repaired;
    repaired.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the first byte give the sequence length: 0xC3 >> 5 is 6, so two bytes.
        // A stray continuation byte such as 0xA9 matches no pattern and gets 0, which marks it
        // invalid.
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xe  ? 3
                             : (lead >> 3) == 0x1e ? 4
                                                   : 0;
        bool valid = length != 0 && i + length <= text.size();
        std::uint32_t point = length == 1   ? lead
                              : length == 2 ? lead & 0x1f
                              : length == 3 ? lead & 0x0f
                                            : lead & 0x07;
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xc0) == 0x80;
            // Each continuation byte adds six bits: 0xC3 0xA9 starts with 3, and (3 << 6) | 0x29
            // gives U+00E9.
            point = (point << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and points past U+10FFFF are not UTF-8 either.
        if (valid &&
            ((length == 2 && point < 0x80) || (length == 3 && point < 0x800) ||
             (length == 4 && point < 0x10000) || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff)) {
            valid = false;
        }
        if (valid) {
            repaired.append(text.substr(i, length));
            i += length;
        } else {
            repaired.append("\xef\xbf\xbd");
            // Only the one bad byte is skipped, so a good character right after it survives: 0xC3
            // 0x41 becomes U+FFFD followed by A.
            ++i;
        }
    }
    return repaired;
}

// Also the baseline that applyRemembered compares against. It looks each remembered name up with
// at(), which throws for a missing key, so every feature that applyFeature accepts needs an entry
// here.
FeatureMap initialFeatures(const std::string& tuner) {
    return FeatureMap{
        {"tuner", tuner},
        {"bias_tee", false},
        {"direct_sampling", std::int64_t{0}},
        {"ppm_correction", std::int64_t{0}},
        {"rtl_agc", false},
    };
}

// The real-time class where RLIMIT_RTPRIO grants it; otherwise the default policy. Never fails.
void raiseStreamingPriority(std::thread& thread) {
    static std::once_flag reported;
    rlimit limit{};
    int priority = 0;
    int rc = 0;
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
        // The soft limit is the highest real-time priority an unprivileged process may ask for. A
        // limit of 10 gives priority 10; an unlimited one is cut to the highest that SCHED_RR has.
        priority = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, sched_get_priority_max(SCHED_RR)));
        sched_param parameters{};
        parameters.sched_priority = priority;
        rc = pthread_setschedparam(thread.native_handle(), SCHED_RR, &parameters);
    }
    // The outcome is logged for the first stream of the process only; later streams raise their
    // priority silently.
    std::call_once(reported, [&] {
        if (priority > 0 && rc == 0) {
            rtlsdrLog()->info("streaming threads run with SCHED_RR priority {}", priority);
        } else {
            rtlsdrLog()->info(
                "streaming threads run with the default scheduling policy (no real-time priority allowed)");
        }
    });
}

} // namespace

// One stream's state, shared by the device and its streaming thread, so that a thread that outlives
// its stream (or its device) never meets the next stream's semaphores.
struct RTLSDRDevice::Stream {
    // Borrowed from the device, which closes it only after the read loop has ended and leaks it
    // otherwise.
    rtlsdr_dev* handle = nullptr;
    CaptureID captureID;
    // Read by the callback without a lock: written only while no read loop runs.
    SampleDelivery deliver;
    // Samples seen since the stream began; it advances on the streaming thread alone, in
    // readCallback, and so needs no lock.
    std::uint64_t runningIndex = 0;
    // Cleared when a close gives up on a read loop that never returned.
    std::atomic<bool> armed{true};
    bool cancelRequested = false; // guarded by the device's mutex_
    // started is released once, just before the read loop is entered, and joined once, after the
    // loop has returned and the device has been told. A successful acquire uses the permit up, so
    // a waiter must remember that it got it.
    std::counting_semaphore<> started{0};
    std::counting_semaphore<> joined{0};
};

// The E4000 has two ranges because it cannot tune between 1.1 and 1.25 GHz. The unknown entry also
// serves enumerate as a placeholder for a dongle it does not open.
RTLSDRDevice::TunerInfo RTLSDRDevice::tunerInfo(int code) {
    switch (code) {
    case RTLSDR_TUNER_E4000:
        return {"E4000", {{52'000'000, 1'100'000'000}, {1'250'000'000, 2'200'000'000}}};
    case RTLSDR_TUNER_FC0012:
        return {"FC0012", {{22'000'000, 948'000'000}}};
    case RTLSDR_TUNER_FC0013:
        return {"FC0013", {{22'000'000, 1'100'000'000}}};
    case RTLSDR_TUNER_FC2580:
        return {"FC2580", {{146'000'000, 924'000'000}}};
    case RTLSDR_TUNER_R820T:
        return {"R820T", {{24'000'000, 1'766'000'000}}};
    case RTLSDR_TUNER_R828D:
        return {"R828D", {{24'000'000, 1'766'000'000}}};
    default:
        return {"unknown", {{24'000'000, 1'766'000'000}}};
    }
}

// The tables are in tenths of a dB, so -99 becomes -9.9. Whether a table contains 0 matters beyond
// the listing: settledGainDB uses it to decide if a reading of 0 can be a real gain.
std::vector<double> RTLSDRDevice::knownGainTableDB(std::string_view tuner) {
    static const std::vector<int> r820t = {0,   9,   14,  27,  37,  77,  87,  125, 144, 157,
                                           166, 197, 207, 229, 254, 280, 297, 328, 338, 364,
                                           372, 386, 402, 421, 434, 439, 445, 480, 496};
    static const std::vector<int> e4000 = {-10, 15, 40, 65, 90, 115, 140, 165, 190, 215, 240, 290, 340, 420};
    static const std::vector<int> fc0012 = {-99, -40, 71, 179, 192};
    static const std::vector<int> fc0013 = {-99, -73, -65, -63, -60, -58, -54, 58,  61,  63,  65, 67,
                                            68,  70,  71,  179, 181, 182, 184, 186, 188, 191, 197};
    static const std::vector<int> other = {0};
    const std::vector<int>& tenths = tuner == "R820T" || tuner == "R828D" ? r820t
                                     : tuner == "E4000"                   ? e4000
                                     : tuner == "FC0012"                  ? fc0012
                                     : tuner == "FC0013"                  ? fc0013
                                                                          : other;
    std::vector<double> dB;
    dB.reserve(tenths.size());
    for (int step : tenths) {
        dB.push_back(step / 10.0);
    }
    return dB;
}

std::vector<RTLSDRProbe> RTLSDRDevice::enumerate(const std::set<std::uint32_t>& claimed,
                                                 const ProbeGate& shouldOpen) {
    std::vector<RTLSDRProbe> probes;
    if (!backendAvailable()) {
        return probes;
    }
    std::uint32_t count = rtlsdr_get_device_count();
    for (std::uint32_t i = 0; i < count; ++i) {
        RTLSDRProbe probe;
        probe.index = i;
        const char* name = rtlsdr_get_device_name(i);
        probe.name = name != nullptr ? utf8Repaired(name, 256) : std::string();
        char manufacturer[256] = {}, product[256] = {}, serial[256] = {};
        if (rtlsdr_get_device_usb_strings(i, manufacturer, product, serial) == 0) {
            probe.manufacturer = utf8Repaired(manufacturer, sizeof manufacturer);
            probe.product = utf8Repaired(product, sizeof product);
            probe.serial = utf8Repaired(serial, sizeof serial);
        }
        probe.tuningRanges = tunerInfo(RTLSDR_TUNER_UNKNOWN).tuningRanges;

        // A dongle that is claimed or turned down by the gate is still listed, but with no tuner
        // name or gains and with the placeholder range. The gate sees the index, name and USB
        // strings, not the tuner, which is known only after opening. An empty gate lets every
        // unclaimed dongle through.
        if (!claimed.contains(i) && (!shouldOpen || shouldOpen(probe))) {
            rtlsdr_dev_t* handle = nullptr;
            int rc = rtlsdr_open(&handle, i);
            if (rc != 0) {
                probe.openError = rc;
            } else if (handle == nullptr) {
                probe.openError = -1;
            } else {
                TunerInfo info = tunerInfo(rtlsdr_get_tuner_type(handle));
                probe.tuner = info.tuner;
                probe.tuningRanges = info.tuningRanges;
                // With a null array the driver only returns the number of gains; the second call
                // fills the array. Taking the smaller of both counts also copies nothing if the
                // second call returns an error.
                int steps = rtlsdr_get_tuner_gains(handle, nullptr);
                if (steps > 0) {
                    std::vector<int> tenths(static_cast<std::size_t>(steps), 0);
                    int got = rtlsdr_get_tuner_gains(handle, tenths.data());
                    for (int k = 0; k < std::min(steps, got); ++k) {
                        probe.gainsDB.push_back(tenths[static_cast<std::size_t>(k)] / 10.0);
                    }
                }
                rtlsdr_close(handle);
            }
        }
        probes.push_back(std::move(probe));
    }
    return probes;
}

DeviceDescriptor RTLSDRDevice::makeDescriptor(const RTLSDRProbe& probe, const DeviceID& id,
                                              const FeatureMap& features) {
    GainElement tuner;
    tuner.name = "TUNER";
    // With no known gains the element keeps its default limits, since minmax_element would return
    // end iterators that must not be dereferenced.
    if (!probe.gainsDB.empty()) {
        auto [low, high] = std::minmax_element(probe.gainsDB.begin(), probe.gainsDB.end());
        tuner.minDB = *low;
        tuner.maxDB = *high;
    }
    tuner.stepDB = 0;
    tuner.supportsAuto = true;
    tuner.validDB = probe.gainsDB;

    DeviceDescriptor descriptor;
    descriptor.id = id;
    descriptor.driver = "rtlsdr";
    descriptor.model = probe.product.empty() ? probe.name : probe.product;
    descriptor.serial = probe.serial;
    descriptor.usbLocation = probe.manufacturer + "/" + probe.product + "/" + probe.serial;
    // Every rebuilt descriptor starts as available, so a caller that replaces an existing one has
    // to put the old state back, as updateProbe does.
    descriptor.state = DeviceState::available;
    descriptor.tuningRanges = probe.tuningRanges;
    descriptor.sampleRates.assign(sampleRates.begin(), sampleRates.end());
    descriptor.nativeFormat = SampleFormat::cu8;
    descriptor.gainElements = {tuner};
    descriptor.providesTimestamps = false;
    descriptor.features = features;
    return descriptor;
}

bool RTLSDRDevice::backendAvailable() {
    return corvane_rtlsdr_available() == 1;
}

std::optional<std::string> RTLSDRDevice::backendLoadError() {
    const char* reason = corvane_rtlsdr_load_error();
    return reason != nullptr ? std::optional<std::string>(reason) : std::nullopt;
}

// The descriptor, centre and features read probe_, not the moved-from parameter, so probe_ must be
// declared before them in the class. The centre starts at the bottom of the first range, 24 MHz
// for an R820T, or at 100 MHz without ranges.
RTLSDRDevice::RTLSDRDevice(RTLSDRProbe probe, DeviceID id)
    : idText_(id.string()), index_(probe.index), probe_(std::move(probe)),
      descriptor_(makeDescriptor(probe_, id, initialFeatures(probe_.tuner))),
      centerHz_(probe_.tuningRanges.empty() ? 100'000'000 : probe_.tuningRanges.front().minHz),
      features_(initialFeatures(probe_.tuner)) {}

RTLSDRDevice::~RTLSDRDevice() {
    close();
}

DeviceDescriptor RTLSDRDevice::descriptor() const {
    std::lock_guard lock(mutex_);
    return descriptor_;
}

std::vector<GainState> RTLSDRDevice::gains() const {
    std::lock_guard lock(mutex_);
    return {GainState{"TUNER", gain_}};
}

std::uint32_t RTLSDRDevice::index() const {
    std::lock_guard lock(mutex_);
    return index_;
}

void RTLSDRDevice::setIndex(std::uint32_t index) {
    std::lock_guard lock(mutex_);
    index_ = index;
}

RTLSDRProbe RTLSDRDevice::probe() const {
    std::lock_guard lock(mutex_);
    return probe_;
}

// Changes only what is remembered and makes no driver call; the new index and centre reach the
// hardware at the next open().
void RTLSDRDevice::updateProbe(RTLSDRProbe probe) {
    std::lock_guard lock(mutex_);
    probe_ = std::move(probe);
    index_ = probe_.index;
    features_["tuner"] = probe_.tuner;
    DeviceState state = descriptor_.state;
    descriptor_ = makeDescriptor(probe_, descriptor_.id, features_);
    descriptor_.state = state;
    bool inRange = std::any_of(probe_.tuningRanges.begin(), probe_.tuningRanges.end(),
                               [&](const FrequencyRange& range) { return range.contains(centerHz_); });
    // If the new tuner cannot reach the remembered centre, as with 1.5 GHz after a change from
    // R820T to FC0012, the centre moves to the start of the first range (22 MHz here). Otherwise
    // open() would replay a frequency outside the tuner's ranges.
    if (!inRange && !probe_.tuningRanges.empty()) {
        centerHz_ = probe_.tuningRanges.front().minHz;
    }
}

// Sets the state without telling the state callback; transition() is the variant that does.
void RTLSDRDevice::setState(DeviceState state) {
    std::lock_guard lock(mutex_);
    descriptor_.state = state;
}

void RTLSDRDevice::setOnStateChange(DeviceStateCallback callback) {
    std::lock_guard lock(mutex_);
    onStateChange_ = std::move(callback);
}

std::optional<EngineError> RTLSDRDevice::streamError() const {
    std::lock_guard lock(mutex_);
    return streamError_;
}

// Only negative codes count as failures; zero and positive results pass.
void RTLSDRDevice::check(int rc, const char* call) const {
    if (rc < 0) {
        throw EngineError::deviceIO(fmt::format("{} failed: {}", call, rc), idText_);
    }
}

// Expects mutex_ to be held and takes the handle as a parameter, because open() uses it before
// dev_ is set. A known name with a value of the wrong type, such as bias_tee with an integer,
// falls through to the last branch and throws.
void RTLSDRDevice::applyFeature(rtlsdr_dev* handle, const std::string& name,
                                const FeatureValue& value) const {
    if (name == "bias_tee" && std::holds_alternative<bool>(value)) {
        check(rtlsdr_set_bias_tee(handle, std::get<bool>(value) ? 1 : 0), "rtlsdr_set_bias_tee");
    } else if (name == "rtl_agc" && std::holds_alternative<bool>(value)) {
        check(rtlsdr_set_agc_mode(handle, std::get<bool>(value) ? 1 : 0), "rtlsdr_set_agc_mode");
    } else if (name == "direct_sampling" && std::holds_alternative<std::int64_t>(value)) {
        std::int64_t input = std::get<std::int64_t>(value);
        if (input < 0 || input > 2) {
            throw EngineError::invalidArgument("direct_sampling must be 0, 1 or 2", name);
        }
        check(rtlsdr_set_direct_sampling(handle, static_cast<int>(input)), "rtlsdr_set_direct_sampling");
    } else if (name == "ppm_correction" && std::holds_alternative<std::int64_t>(value)) {
        // Clamped before the narrowing cast, so 3,000,000,000 becomes INT_MAX instead of wrapping
        // to a negative correction.
        auto ppm =
            static_cast<int>(std::clamp<std::int64_t>(std::get<std::int64_t>(value), INT_MIN, INT_MAX));
        int rc = rtlsdr_set_freq_correction(handle, ppm);
        // -2: the correction already had that value.
        check(rc == -2 ? 0 : rc, "rtlsdr_set_freq_correction");
    } else if (name == "tuner") {
        throw EngineError::invalidArgument("feature tuner is read-only", name);
    } else {
        throw EngineError::invalidArgument("unknown or mistyped feature", name);
    }
}

void RTLSDRDevice::applyRemembered(rtlsdr_dev* handle) const {
    check(rtlsdr_set_sample_rate(handle, static_cast<std::uint32_t>(sampleRate_)), "rtlsdr_set_sample_rate");
    // Every tuning range lies below 2^32 Hz.
    check(rtlsdr_set_center_freq(handle, static_cast<std::uint32_t>(centerHz_)), "rtlsdr_set_center_freq");
    // A reopened dongle gets the gain and features that gains() and the descriptor report, not the
    // driver's defaults.
    if (std::optional<double> dB = gain_.dB()) {
        // Manual mode has to come first, as a gain value has effect only while the tuner's
        // automatic gain is off. lround guards against a product that lands just below the
        // intended tenth.
        check(rtlsdr_set_tuner_gain_mode(handle, 1), "rtlsdr_set_tuner_gain_mode");
        check(rtlsdr_set_tuner_gain(handle, static_cast<int>(std::lround(*dB * 10))),
              "rtlsdr_set_tuner_gain");
    } else {
        check(rtlsdr_set_tuner_gain_mode(handle, 0), "rtlsdr_set_tuner_gain_mode");
    }
    FeatureMap initial = initialFeatures(probe_.tuner);
    for (const auto& [name, value] : features_) {
        // Only features that differ from the baseline are sent, so a device whose features were
        // never changed makes no feature calls on opening.
        if (name != "tuner" && initial.at(name) != value) {
            applyFeature(handle, name, value);
        }
    }
}

void RTLSDRDevice::open() {
    std::lock_guard lock(mutex_);
    BlockingWork::run([&] {
        if (dev_ != nullptr) {
            return;
        }
        rtlsdr_dev_t* handle = nullptr;
        int rc = rtlsdr_open(&handle, index_);
        if (rc != 0 || handle == nullptr) {
            // One retry after a short pause; the second result alone decides which error is thrown
            // below.
            std::this_thread::sleep_for(50ms);
            rc = rtlsdr_open(&handle, index_);
        }
        // libusb's busy code: another program has the interface claimed.
        if (rc == -6) {
            throw EngineError::deviceHeldByOtherProgram(idText_);
        }
        if (rc == -3) {
            // libusb's access error: udev gave this user no permission, nobody else holds the dongle.
            throw EngineError::deviceAccessDenied(idText_, "rtlsdr");
        }
        if (rc != 0 || handle == nullptr) {
            throw EngineError::deviceIO(fmt::format("rtlsdr_open failed: {}", rc), idText_);
        }
        try {
            applyRemembered(handle);
        } catch (...) {
            // dev_ is not set yet, so nobody else would close this handle. After the failure the
            // device counts as closed and open() can be tried again.
            rtlsdr_close(handle);
            throw;
        }
        dev_ = handle;
    });
}

void RTLSDRDevice::tune(std::uint64_t centerHz) {
    std::lock_guard lock(mutex_);
    if (!descriptor_.canTune(centerHz)) {
        throw EngineError::freqOutOfRange(centerHz, idText_);
    }
    if (dev_ == nullptr) {
        throw EngineError::deviceDetached(idText_);
    }
    check(rtlsdr_set_center_freq(dev_, static_cast<std::uint32_t>(centerHz)), "rtlsdr_set_center_freq");
    // The driver's own figure is remembered, as it may differ from the request. It returns 0 on
    // error, and then centerHz_ keeps its old value.
    std::uint32_t applied = rtlsdr_get_center_freq(dev_);
    if (applied == 0) {
        throw EngineError::deviceIO("rtlsdr_get_center_freq returned 0", idText_);
    }
    centerHz_ = applied;
}

void RTLSDRDevice::setSampleRate(std::uint64_t samplesPerSecond) {
    if (std::find(sampleRates.begin(), sampleRates.end(), samplesPerSecond) == sampleRates.end()) {
        throw EngineError::rateUnsupported(samplesPerSecond, idText_);
    }
    std::lock_guard lock(mutex_);
    // stream_ outlives streaming_ when the read loop ends by itself, so after a lost stream this
    // still reports busy until stopStreaming() has cleared it.
    if (streaming_ || stream_ != nullptr) {
        throw EngineError::deviceBusy(idText_);
    }
    if (dev_ == nullptr) {
        throw EngineError::deviceDetached(idText_);
    }
    check(rtlsdr_set_sample_rate(dev_, static_cast<std::uint32_t>(samplesPerSecond)),
          "rtlsdr_set_sample_rate");
    sampleRate_ = samplesPerSecond;
}

void RTLSDRDevice::setGain(const std::string& element, const GainValue& value) {
    std::lock_guard lock(mutex_);
    std::optional<GainElement> tuner = element == "TUNER" ? descriptor_.gainElement(element) : std::nullopt;
    if (!tuner) {
        throw EngineError::gainElementUnknown(element, idText_);
    }
    if (dev_ == nullptr) {
        throw EngineError::deviceDetached(idText_);
    }
    // A value without a dB figure asks for automatic gain, which switches the tuner mode and needs
    // no snapping.
    std::optional<double> dB = value.dB();
    if (!dB) {
        check(rtlsdr_set_tuner_gain_mode(dev_, 0), "rtlsdr_set_tuner_gain_mode");
        gain_ = GainValue::automatic();
        return;
    }
    // A NaN would reach lround below.
    if (!std::isfinite(*dB)) {
        throw EngineError::invalidArgument("gain db must be finite", element);
    }
    // The request moves to a step the tuner offers, and gains() later reports that step, not the
    // number asked for.
    double snapped = tuner->snapped(*dB);
    check(rtlsdr_set_tuner_gain_mode(dev_, 1), "rtlsdr_set_tuner_gain_mode");
    check(rtlsdr_set_tuner_gain(dev_, static_cast<int>(std::lround(snapped * 10))), "rtlsdr_set_tuner_gain");
    gain_ = GainValue::db(snapped);
}

std::optional<double> RTLSDRDevice::settledGainDB(const std::string& element) {
    if (element != "TUNER") {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    if (dev_ == nullptr) {
        return std::nullopt;
    }
    // The driver returns 0 both for 0 dB and on error. A reading of 144 gives 14.4; a reading of 0
    // gives 0.0 for an R820T, whose table has that step, and no value for an E4000, whose table
    // lacks it.
    int tenths = rtlsdr_get_tuner_gain(dev_);
    if (tenths != 0) {
        return tenths / 10.0;
    }
    std::vector<double> table = knownGainTableDB(probe_.tuner);
    if (std::find(table.begin(), table.end(), 0.0) != table.end()) {
        return 0.0;
    }
    return std::nullopt;
}

void RTLSDRDevice::setFeature(const std::string& name, const FeatureValue& value) {
    std::lock_guard lock(mutex_);
    if (dev_ == nullptr) {
        throw EngineError::deviceDetached(idText_);
    }
    // Applied first: if the driver or the type check refuses the value, neither remembered copy
    // changes.
    applyFeature(dev_, name, value);
    features_[name] = value;
    descriptor_.features[name] = value;
}

void RTLSDRDevice::readCallback(unsigned char* buffer, std::uint32_t length, void* context) {
    if (buffer == nullptr || context == nullptr) {
        return;
    }
    auto* stream = static_cast<Stream*>(context);
    auto count = static_cast<std::uint64_t>(length / 2);
    // The acquire pairs with the release store in close(), after which no new delivery starts. One
    // that has already passed this test still runs to its end.
    if (stream->deliver && stream->armed.load(std::memory_order_acquire)) {
        stream->deliver(SampleBuffer{buffer, static_cast<std::ptrdiff_t>(count), SampleFormat::cu8},
                        SampleTime{stream->captureID, stream->runningIndex});
    }
    // Advances even when nothing was delivered, so the index keeps counting the samples read.
    stream->runningIndex += count;
}

void RTLSDRDevice::runStream(const std::shared_ptr<Stream>& stream,
                             const std::weak_ptr<RTLSDRDevice>& device) {
    std::string ulid = stream->captureID.ulid().string();
    // The prefix and the last eight characters make 15, the longest thread name Linux allows.
    setCurrentThreadName("rtlsdr." + ulid.substr(ulid.size() - 8));
    stream->started.release();
    // Blocks for the life of the stream, running the callback on this thread. The raw stream
    // pointer stays valid because this thread holds a shared_ptr to it.
    int rc = rtlsdr_read_async(stream->handle, &RTLSDRDevice::readCallback, stream.get(), bufferCount,
                               bufferBytes);
    // The thread holds only a weak reference, so streaming does not keep the device alive; if the
    // device is gone, there is nothing to update.
    std::shared_ptr<RTLSDRDevice> owner = device.lock();
    if (owner != nullptr) {
        owner->readLoopEnded(stream, rc);
    }
    // Must come before owner goes out of scope. If owner is the last reference, the destructor
    // runs on this very thread and waits for joined, which nobody else would release.
    stream->joined.release();
    // Should this be the last reference, the device's destructor runs here and detaches this thread.
}

void RTLSDRDevice::readLoopEnded(const std::shared_ptr<Stream>& stream, int rc) {
    {
        std::lock_guard lock(mutex_);
        // After a requested stop, cancelAndJoin does the cleanup. startStreaming holds mutex_
        // until stream_ is recorded, so a read loop that fails at once waits for the lock and
        // still finds its own stream here.
        if (stream->cancelRequested || stream_ != stream) {
            return;
        }
        streaming_ = false;
        // The read loop has returned: no callback reads it any more.
        stream->deliver = nullptr;
        streamError_ = EngineError::deviceIO(
            fmt::format("rtlsdr_read_async returned unexpectedly (rc {}): device lost", rc), idText_);
        rtlsdrLog()->error("rtlsdr_read_async on {} returned {} without a requested cancel; stream stopped",
                           idText_, rc);
    }
    // Called after the lock is released, because transition() takes mutex_ itself.
    transition(DeviceState::disconnected);
}

void RTLSDRDevice::transition(DeviceState state) {
    DeviceStateCallback callback;
    DeviceState old;
    {
        std::lock_guard lock(mutex_);
        old = descriptor_.state;
        descriptor_.state = state;
        callback = onStateChange_;
    }
    // The callback runs without the lock, so it may call descriptor() and similar methods without
    // deadlock. Entering the state the device is already in notifies nobody.
    if (old != state && callback) {
        callback(state);
    }
}

void RTLSDRDevice::startStreaming(const CaptureID& captureID, SampleDelivery delivery) {
    std::lock_guard lifecycle(lifecycleMutex_);
    std::lock_guard lock(mutex_);
    if (streaming_ || stream_ != nullptr) {
        throw EngineError::deviceBusy(idText_);
    }
    if (dev_ == nullptr) {
        throw EngineError::deviceDetached(idText_);
    }
    // librtlsdr needs its buffer reset before reading starts; otherwise stale data may be read or
    // none may arrive.
    check(rtlsdr_reset_buffer(dev_), "rtlsdr_reset_buffer");
    auto stream = std::make_shared<Stream>();
    stream->handle = dev_;
    stream->captureID = captureID;
    stream->deliver = std::move(delivery);
    // Created under the lock, so that a stop arriving meanwhile always finds the thread recorded.
    const auto noThread = threadStartFailure([&] {
        thread_ = startThread({}, [stream, self = weak_from_this()] { runStream(stream, self); });
    });
    // stream_ and streaming_ have not been touched yet, so after this failure the device is still
    // idle and a new start is possible.
    if (noThread)
        throw EngineError::deviceIO("streaming thread could not start: " + *noThread, idText_);
    raiseStreamingPriority(thread_);
    stream_ = std::move(stream);
    streaming_ = true;
    streamError_.reset();
}

void RTLSDRDevice::stopStreaming() noexcept {
    std::lock_guard lifecycle(lifecycleMutex_);
    stopWhileHeld();
}

// Needs lifecycleMutex_ held and mutex_ free. Does nothing when there is no stream or no open
// handle, so repeated stops are harmless.
void RTLSDRDevice::stopWhileHeld() {
    std::shared_ptr<Stream> stream;
    bool wasStreaming = false;
    {
        std::lock_guard lock(mutex_);
        if (stream_ == nullptr || dev_ == nullptr) {
            return;
        }
        stream = stream_;
        // Set before the cancel is sent, so that readLoopEnded does not take the coming return for
        // a lost device.
        stream->cancelRequested = true;
        wasStreaming = streaming_;
    }
    // mutex_ is free by now: the streaming thread needs it in readLoopEnded before it can release
    // joined. The caller's thread id is captured here, since the work may run on another thread.
    BlockingWork::runOrInline(
        [&, askedOn = std::this_thread::get_id()] { cancelAndJoin(stream, wasStreaming, askedOn); });
}

void RTLSDRDevice::cancelAndJoin(const std::shared_ptr<Stream>& stream, bool wasStreaming,
                                 std::thread::id askedOn) {
    bool joined = false;
    if (wasStreaming) {
        // Cancelling before the read loop has begun would be lost.
        (void)stream->started.try_acquire_for(1s);
        // A cancel is refused while the read loop is not yet running, even after started. Up to
        // 200 refusals are each followed by a 5 ms wait, about one second in all; the last call
        // goes straight on. The wait also notices a loop that has ended by itself.
        for (int call = 1; call <= 201; ++call) {
            if (rtlsdr_cancel_async(stream->handle) == 0 || call == 201) {
                break;
            }
            if (stream->joined.try_acquire_for(5ms)) {
                joined = true;
                break;
            }
        }
    }
    if (!joined && !stream->joined.try_acquire_for(3s)) {
        rtlsdrLog()->error("rtlsdr_read_async on {} did not return after cancel; leaving USB thread detached",
                           idText_);
        // Giving up leaves stream_ set on purpose. It makes startStreaming and setSampleRate
        // report busy and tells close() that the handle may still be in use. A later stop waits
        // for joined again and cleans up if the thread has returned by then.
        std::lock_guard lock(mutex_);
        streaming_ = false;
        if (thread_.joinable()) {
            thread_.detach();
        }
        return;
    }
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        streaming_ = false;
        stream_.reset();
        // Moved out under the lock and joined outside it, so other callers are not held up by the
        // join.
        finished = std::move(thread_);
    }
    if (finished.joinable()) {
        // The device's last reference may drop on its own streaming thread.
        if (finished.get_id() == askedOn) {
            finished.detach();
        } else {
            finished.join();
        }
    }
}

void RTLSDRDevice::close() noexcept {
    std::lock_guard lifecycle(lifecycleMutex_);
    stopWhileHeld();
    std::lock_guard lock(mutex_);
    // Still set after the stop only if the streaming thread never signalled its end.
    if (stream_ != nullptr) {
        if (dev_ == nullptr) {
            return; // leaked at an earlier close
        }
        rtlsdrLog()->error(
            "{}: USB thread still detached at close; leaking the librtlsdr handle rather than freeing it "
            "underneath libusb. The dongle will not be usable again until this process exits.",
            idText_);
        // From here on the abandoned thread may still receive buffers, but they are counted and
        // not delivered.
        stream_->armed.store(false, std::memory_order_release);
        dev_ = nullptr;
        return;
    }
    if (dev_ != nullptr) {
        int rc = rtlsdr_close(dev_);
        if (rc < 0) {
            rtlsdrLog()->error("rtlsdr_close on {} failed: {}", idText_, rc);
        }
        // Cleared even if closing failed, so the handle is never closed twice and a second close()
        // finds nothing to do.
        dev_ = nullptr;
    }
}

} // namespace corvane::engine

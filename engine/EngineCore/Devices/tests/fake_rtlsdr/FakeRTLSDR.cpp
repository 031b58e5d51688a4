// A librtlsdr of our own for the device tests. It must not include CRTLSDR.hpp: that header hides the
// names this library has to export.

#include "FakeRTLSDRControl.hpp"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using corvane::engine::testing::FakeDongle;
using corvane::engine::testing::FakeRTLSDRControl;

// librtlsdr's own handle and tuner types, under their names: the engine calls these functions through
// pointers of its declared types, and clang's sanitizer checks that each function has that type.
struct rtlsdr_dev {
    std::uint32_t index = 0;
    std::uint32_t centerHz = 0;
    // Set by rtlsdr_read_async under the fake's mutex while it owns the loop. The two flags below
    // are its wake-up conditions, and a new loop clears both before it starts.
    bool inReadLoop = false;
    bool cancelled = false;
    bool ended = false;
    int endResult = 0;
};
// The fixed int base lets the enum be declared without enumerators and still hold whatever int a
// test puts in tunerType.
enum rtlsdr_tuner : int;

namespace {

using Handle = rtlsdr_dev;

// State behind the C functions below, which reach the members directly. Those functions must lock
// the mutex themselves, and a change that a waiter depends on is signalled through the one
// condition variable.
class FakeRTLSDR final : public FakeRTLSDRControl {
public:
    // Frees handles that are still open, so a pointer obtained before the reset must not be passed
    // to any function again, not even to rtlsdr_close.
    void reset(std::vector<FakeDongle> dongles) override {
        std::lock_guard lock(mutex);
        bus = std::move(dongles);
        for (Handle* handle : handles) {
            delete handle;
        }
        handles.clear();
        log.clear();
        results.clear();
        opens.clear();
        tunerGain = 0;
        blocksPerStream = 0;
        cancelIgnored = false;
        loopsRunning = 0;
        loopsStarted = 0;
    }
    std::vector<std::string> calls() override {
        std::lock_guard lock(mutex);
        return log;
    }
    void clearCalls() override {
        std::lock_guard lock(mutex);
        log.clear();
    }
    void setResult(const std::string& function, int rc) override {
        std::lock_guard lock(mutex);
        results[function] = rc;
    }
    void clearResult(const std::string& function) override {
        std::lock_guard lock(mutex);
        results.erase(function);
    }
    void setTunerGain(int tenthsDB) override {
        std::lock_guard lock(mutex);
        tunerGain = tenthsDB;
    }
    int openCalls(std::uint32_t index) override {
        std::lock_guard lock(mutex);
        // The count check comes first because operator[] would add an entry for an index that was
        // never opened.
        return opens.count(index) != 0 ? opens[index] : 0;
    }
    int openHandles() override {
        std::lock_guard lock(mutex);
        return static_cast<int>(handles.size());
    }
    bool waitForOpenHandles(int count, std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex);
        // The wait releases the mutex, so another thread can get into rtlsdr_close, drop its
        // handle and signal.
        return changed.wait_for(lock, timeout, [&] { return static_cast<int>(handles.size()) == count; });
    }
    void setBlocksPerStream(int blocks) override {
        std::lock_guard lock(mutex);
        blocksPerStream = blocks;
    }
    void setCancelIgnored(bool ignored) override {
        std::lock_guard lock(mutex);
        cancelIgnored = ignored;
    }
    void endStream(int rc) override {
        std::lock_guard lock(mutex);
        // Marks just the handles now inside a read loop. A call made before the loop starts has no
        // effect on it.
        for (Handle* handle : handles) {
            if (handle->inReadLoop) {
                handle->ended = true;
                handle->endResult = rc;
            }
        }
        changed.notify_all();
    }
    bool waitForReadLoop(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex);
        // Both counters are needed. With three blocks per stream, loopsRunning is 1 from the
        // start, but loopsDelivering falls back to 0 only after the third callback has returned.
        return changed.wait_for(lock, timeout, [&] { return loopsRunning > 0 && loopsDelivering == 0; });
    }
    int readLoopsRunning() override {
        std::lock_guard lock(mutex);
        return loopsRunning;
    }
    int readLoopsStarted() override {
        std::lock_guard lock(mutex);
        return loopsStarted;
    }

    // Records a call on an open handle and answers its scripted result, else `normal`.
    int record(const char* function, long long argument, int normal) {
        std::lock_guard lock(mutex);
        return recordLocked(function, argument, normal);
    }
    // For callers that already hold the mutex, since a std::mutex must not be locked twice by one
    // thread. The call is logged before the script is looked up, so a call scripted to fail
    // appears in the log too.
    int recordLocked(const char* function, long long argument, int normal) {
        log.push_back(std::string(function) + " " + std::to_string(argument));
        auto scripted = results.find(function);
        return scripted != results.end() ? scripted->second : normal;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<FakeDongle> bus;
    std::vector<std::string> log;
    std::map<std::string, int> results;
    // Open attempts by index, counting failed ones and those beyond the end of the bus.
    std::map<std::uint32_t, int> opens;
    std::vector<Handle*> handles;
    int tunerGain = 0;
    int blocksPerStream = 0;
    bool cancelIgnored = false;
    int loopsRunning = 0;
    int loopsDelivering = 0;
    int loopsStarted = 0;
};

// The instance is never deleted, so a call that arrives while static objects are being destroyed
// at exit still finds a live mutex.
FakeRTLSDR& fake() {
    static FakeRTLSDR* instance = new FakeRTLSDR();
    return *instance;
}

Handle* handleOf(rtlsdr_dev* dev) {
    return dev;
}

} // namespace

extern "C" {

typedef void (*rtlsdr_read_async_cb_t)(unsigned char* buf, uint32_t len, void* ctx);

FakeRTLSDRControl* corvane_fake_rtlsdr_control() {
    return &fake();
}

uint32_t rtlsdr_get_device_count(void) {
    std::lock_guard lock(fake().mutex);
    return static_cast<uint32_t>(fake().bus.size());
}

const char* rtlsdr_get_device_name(uint32_t index) {
    std::lock_guard lock(fake().mutex);
    // The pointer refers to the string in the bus, so it holds only until the next reset.
    return index < fake().bus.size() ? fake().bus[index].name.c_str() : "";
}

int rtlsdr_get_device_usb_strings(uint32_t index, char* manufact, char* product, char* serial) {
    std::lock_guard lock(fake().mutex);
    if (index >= fake().bus.size()) {
        return -2;
    }
    const FakeDongle& dongle = fake().bus[index];
    if (dongle.usbStringsResult != 0) {
        return dongle.usbStringsResult;
    }
    // strncpy pads with zeros up to the given size, so each buffer must have room for 255 bytes
    // however short the text is.
    std::strncpy(manufact, dongle.manufacturer.c_str(), 255);
    std::strncpy(product, dongle.product.c_str(), 255);
    std::strncpy(serial, dongle.serial.c_str(), 255);
    return 0;
}

int rtlsdr_open(rtlsdr_dev** dev, uint32_t index) {
    FakeRTLSDR& f = fake();
    std::lock_guard lock(f.mutex);
    f.log.push_back("rtlsdr_open " + std::to_string(index));
    // Zero-based number of this attempt. With openResults {-3, 0}, the first open returns -3, the
    // second succeeds, and the third finds attempt 2 past the end and also succeeds.
    int attempt = f.opens[index]++;
    *dev = nullptr;
    if (index >= f.bus.size()) {
        return -1;
    }
    const FakeDongle& dongle = f.bus[index];
    int rc = attempt < static_cast<int>(dongle.openResults.size()) ? dongle.openResults[attempt] : 0;
    // The caller sees success while its pointer stays null from above, and no handle is added to
    // the list.
    if (rc == FakeDongle::openWithoutHandle) {
        return 0;
    }
    if (rc != 0) {
        return rc;
    }
    auto* handle = new Handle();
    handle->index = index;
    f.handles.push_back(handle);
    *dev = handle;
    return 0;
}

// Answers 0 whatever setResult holds for this name. The handle's read loop must have returned
// first, because it reads the handle again after waking.
int rtlsdr_close(rtlsdr_dev* dev) {
    FakeRTLSDR& f = fake();
    std::lock_guard lock(f.mutex);
    Handle* handle = handleOf(dev);
    f.log.push_back("rtlsdr_close " + std::to_string(handle->index));
    std::erase(f.handles, handle);
    delete handle;
    f.changed.notify_all();
    return 0;
}

int rtlsdr_set_center_freq(rtlsdr_dev* dev, uint32_t freq) {
    std::lock_guard lock(fake().mutex);
    int rc = fake().recordLocked("rtlsdr_set_center_freq", freq, 0);
    // A scripted failure leaves the old frequency in place, as the getter then shows.
    if (rc == 0) {
        handleOf(dev)->centerHz = freq;
    }
    return rc;
}

uint32_t rtlsdr_get_center_freq(rtlsdr_dev* dev) {
    std::lock_guard lock(fake().mutex);
    auto scripted = fake().results.find("rtlsdr_get_center_freq");
    return scripted != fake().results.end() ? static_cast<uint32_t>(scripted->second)
                                            : handleOf(dev)->centerHz;
}

int rtlsdr_set_freq_correction(rtlsdr_dev*, int ppm) {
    return fake().record("rtlsdr_set_freq_correction", ppm, 0);
}

rtlsdr_tuner rtlsdr_get_tuner_type(rtlsdr_dev* dev) {
    std::lock_guard lock(fake().mutex);
    // The index was checked against the bus at open, and reset frees the handles along with the
    // old bus, so at() finds its dongle.
    return static_cast<rtlsdr_tuner>(fake().bus.at(handleOf(dev)->index).tunerType);
}

int rtlsdr_get_tuner_gains(rtlsdr_dev* dev, int* gains) {
    std::lock_guard lock(fake().mutex);
    const std::vector<int>& table = fake().bus.at(handleOf(dev)->index).gainsTenthsDB;
    // Callers may pass null first to learn the count, then pass an array of that many ints: 29 for
    // the default table.
    if (gains != nullptr) {
        std::memcpy(gains, table.data(), table.size() * sizeof(int));
    }
    return static_cast<int>(table.size());
}

int rtlsdr_get_tuner_gain(rtlsdr_dev*) {
    std::lock_guard lock(fake().mutex);
    // Comes from setTunerGain alone; rtlsdr_set_tuner_gain is logged but does not change it.
    return fake().tunerGain;
}

int rtlsdr_set_tuner_gain(rtlsdr_dev*, int gain) {
    return fake().record("rtlsdr_set_tuner_gain", gain, 0);
}

int rtlsdr_set_tuner_gain_mode(rtlsdr_dev*, int manual) {
    return fake().record("rtlsdr_set_tuner_gain_mode", manual, 0);
}

int rtlsdr_set_sample_rate(rtlsdr_dev*, uint32_t rate) {
    return fake().record("rtlsdr_set_sample_rate", rate, 0);
}

int rtlsdr_set_agc_mode(rtlsdr_dev*, int on) {
    return fake().record("rtlsdr_set_agc_mode", on, 0);
}

int rtlsdr_set_direct_sampling(rtlsdr_dev*, int on) {
    return fake().record("rtlsdr_set_direct_sampling", on, 0);
}

int rtlsdr_reset_buffer(rtlsdr_dev*) {
    return fake().record("rtlsdr_reset_buffer", 0, 0);
}

int rtlsdr_set_bias_tee(rtlsdr_dev*, int on) {
    return fake().record("rtlsdr_set_bias_tee", on, 0);
}

int rtlsdr_read_async(rtlsdr_dev* dev, rtlsdr_read_async_cb_t cb, void* ctx, uint32_t buf_num,
                      uint32_t buf_len) {
    FakeRTLSDR& f = fake();
    Handle* handle = handleOf(dev);
    int blocks;
    {
        std::lock_guard lock(f.mutex);
        // Logs the total buffer size. Widening before the multiplication keeps a large product
        // from wrapping at 32 bits. A scripted failure returns before any loop state changes.
        int rc = f.recordLocked("rtlsdr_read_async", static_cast<long long>(buf_num) * buf_len, 0);
        if (rc != 0) {
            return rc;
        }
        handle->inReadLoop = true;
        handle->cancelled = false;
        handle->ended = false;
        ++f.loopsRunning;
        ++f.loopsStarted;
        ++f.loopsDelivering;
        blocks = f.blocksPerStream;
    }
    // The mutex is free during delivery, so the callback may itself call functions of this
    // library, such as rtlsdr_cancel_async, without deadlock.
    std::vector<unsigned char> buffer(buf_len);
    for (int block = 0; block < blocks; ++block) {
        // Each block is filled with its own number, so block 1 is all 0x01, and block 256 starts
        // again at 0x00.
        std::memset(buffer.data(), block & 0xff, buffer.size());
        cb(buffer.data(), buf_len, ctx);
    }
    std::unique_lock lock(f.mutex);
    --f.loopsDelivering;
    f.changed.notify_all();
    // The flags are tested before sleeping, so a cancel that came during delivery ends the loop
    // here, after all blocks have been handed over.
    f.changed.wait(lock, [&] { return handle->ended || (handle->cancelled && !f.cancelIgnored); });
    handle->inReadLoop = false;
    --f.loopsRunning;
    f.changed.notify_all();
    // An ended stream wins over a cancel: if both flags are set, the caller gets endResult.
    return handle->ended ? handle->endResult : 0;
}

int rtlsdr_cancel_async(rtlsdr_dev* dev) {
    FakeRTLSDR& f = fake();
    std::lock_guard lock(f.mutex);
    Handle* handle = handleOf(dev);
    // As librtlsdr: only a running read loop can be cancelled.
    int rc = f.recordLocked("rtlsdr_cancel_async", 0, handle->inReadLoop ? 0 : -2);
    // A nonzero scripted result leaves the loop running. While cancels are ignored the flag is
    // still set and 0 returned, but the loop's wait disregards it.
    if (rc == 0 && handle->inReadLoop) {
        handle->cancelled = true;
        f.changed.notify_all();
    }
    return rc;
}
}

#pragma once

// The control side of our stand-in librtlsdr (libcorvane_fake_rtlsdr.so). Tests reach it through the
// library's control symbol on the very handle the loader opened, so what they script is what the
// device under test calls.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::engine::testing {

// One dongle on the fake bus.
struct FakeDongle {
    // An rtlsdr_open result that succeeds without giving a handle.
    static constexpr int openWithoutHandle = 1000;

    std::string name = "Generic RTL2832U OEM";
    std::string manufacturer = "Realtek";
    std::string product = "RTL2838UHIDIR";
    std::string serial = "00000001";
    int usbStringsResult = 0;
    int tunerType = 5; // R820T
    std::vector<int> gainsTenthsDB = {0,   9,   14,  27,  37,  77,  87,  125, 144, 157,
                                      166, 197, 207, 229, 254, 280, 297, 328, 338, 364,
                                      372, 386, 402, 421, 434, 439, 445, 480, 496};
    // Results of the successive rtlsdr_open calls on this dongle; 0 once they run out.
    std::vector<int> openResults;
};

class FakeRTLSDRControl {
public:
    // Replaces the bus and forgets every handle, call, script and counter. No read loop may be running.
    virtual void reset(std::vector<FakeDongle> dongles) = 0;

    // Every call made on an open handle, as "<function> <argument>" ("rtlsdr_set_tuner_gain 297"),
    // and every rtlsdr_open and rtlsdr_close as "rtlsdr_open <index>" and "rtlsdr_close <index>".
    virtual std::vector<std::string> calls() = 0;
    virtual void clearCalls() = 0;

    // Makes every later call of that function answer rc; clearResult restores the normal answer.
    virtual void setResult(const std::string& function, int rc) = 0;
    virtual void clearResult(const std::string& function) = 0;
    // What rtlsdr_get_tuner_gain answers (tenths of dB).
    virtual void setTunerGain(int tenthsDB) = 0;

    virtual int openCalls(std::uint32_t index) = 0;
    // Handles opened and not yet closed.
    virtual int openHandles() = 0;
    // Waits until exactly `count` handles are open; false on time-out.
    virtual bool waitForOpenHandles(int count, std::chrono::milliseconds timeout) = 0;

    // Each read loop first hands over this many buffers (default 0), then waits for a cancel.
    virtual void setBlocksPerStream(int blocks) = 0;
    // While set, a cancel is acknowledged but the read loop goes on until endStream().
    virtual void setCancelIgnored(bool ignored) = 0;
    // Ends the running read loop as if the dongle were pulled out: rtlsdr_read_async returns rc.
    virtual void endStream(int rc) = 0;
    // Waits until a read loop runs and has handed over its first buffers; false on time-out.
    virtual bool waitForReadLoop(std::chrono::milliseconds timeout) = 0;
    virtual int readLoopsRunning() = 0;
    virtual int readLoopsStarted() = 0;

protected:
    ~FakeRTLSDRControl() = default;
};

} // namespace corvane::engine::testing

extern "C" corvane::engine::testing::FakeRTLSDRControl* corvane_fake_rtlsdr_control();

// The real driver libraries, as Debian installs them.
#include "EngineCore/Devices/HackRFDevice.hpp"
#include "EngineCore/Devices/RTLSDRDevice.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvane::engine {
namespace {

// A path that cannot be examined for whatever reason counts as no bus, because stat returns
// nonzero then.
bool usbBusPresent() {
    struct stat info;
    return stat("/dev/bus/usb", &info) == 0;
}

TEST(DriverBackends, BothLibrariesLoad) {
    EXPECT_TRUE(RTLSDRDevice::backendAvailable());
    EXPECT_EQ(RTLSDRDevice::backendLoadError(), std::nullopt);
    EXPECT_TRUE(HackRFDevice::backendAvailable());
    EXPECT_EQ(HackRFDevice::backendLoadError(), std::nullopt);
}

// With a bus present the machine may have real radios, so an empty list could not be expected and
// the test is skipped.
TEST(DriverBackends, WithoutAUSBBusNothingIsListed) {
    if (usbBusPresent()) {
        GTEST_SKIP() << "/dev/bus/usb exists: radios may really be present";
    }
    EXPECT_TRUE(RTLSDRDevice::enumerate({}).empty());
    EXPECT_TRUE(HackRFDevice::enumerate({}).empty());
}

TEST(DriverBackends, ABoardThatIsNotThereFailsToOpen) {
    if (usbBusPresent()) {
        GTEST_SKIP() << "/dev/bus/usb exists: radios may really be present";
    }
    // The probe is made by hand with an all-zero serial rather than by enumeration, so open()
    // itself has to discover that no such board exists.
    auto board =
        std::make_shared<HackRFDevice>(HackRFProbe{"0000000000000000", "HackRF One", true, {}}, DeviceID());
    try {
        board->open();
        // FAIL() returns from the test and does not throw, so the handler below sees just the
        // driver's error.
        FAIL() << "opened a board that is not there";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), "DEVICE_IO");
        EXPECT_EQ(error.message(), "hackrf_open_by_serial failed: HackRF not found (-5)");
    }
}

} // namespace
} // namespace corvane::engine

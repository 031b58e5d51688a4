// Environment: CORVANE_HACKRF_LIBRARY=/nonexistent/libhackrf.so.0
#include "EngineCore/Devices/HackRFDevice.hpp"
#include "EngineCore/Devices/RTLSDRDevice.hpp"

#include <gtest/gtest.h>

namespace corvane::engine {
namespace {

TEST(HackRFBackendMissing, BoardsAreNotLookedForAndCannotOpen) {
    EXPECT_FALSE(HackRFDevice::backendAvailable());
    EXPECT_EQ(HackRFDevice::backendLoadError(),
              "/nonexistent/libhackrf.so.0: cannot open shared object file: No such file or directory");
    EXPECT_TRUE(HackRFDevice::enumerate({}).empty());
    // The system library itself would report the missing library as a failed initialisation.
    EXPECT_THROW(SystemHackRFLibrary::shared()->enumerate({}, {}), EngineError);

    auto board =
        std::make_shared<HackRFDevice>(HackRFProbe{"0000000000000000", "HackRF One", true, {}}, DeviceID());
    try {
        board->open();
        FAIL() << "opened a board without libhackrf";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), "DEVICE_IO");
        EXPECT_EQ(error.message(), "hackrf_init failed: libhackrf is not installed (-5)");
        EXPECT_EQ(error.target(), board->descriptor().id.string());
    }
    EXPECT_TRUE(RTLSDRDevice::backendAvailable());
}

} // namespace
} // namespace corvane::engine

// Ages and durations as users type them for devices-seen and record: any text reads as a duration
// that is not negative and fits int64 nanoseconds, or is refused quoting what was typed.

#include "FuzzCheck.hpp"

#include "internal/cli/shell/records/Ages.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto age = corvane::tools::cli::parseAge(text);
    if (age.ok()) {
        FUZZ_CHECK(age->count() >= 0);
        corvane::tools::cli::ageWord(*age);
    } else {
        FUZZ_CHECK(age.error().message().find(" is not a duration; try 1h, 30m or 2d") != std::string::npos);
    }
    return 0;
}

// The place and distance an agent's record query names: any text reads as a point on the globe or
// a distance above 0, or is refused quoting what was given.

#include "FuzzCheck.hpp"

#include "internal/cli/RecordTable.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto place = corvane::tools::cli::parseLatLon(text);
    if (place.ok()) {
        FUZZ_CHECK(place->latitude() >= -90 && place->latitude() <= 90);
        FUZZ_CHECK(place->longitude() >= -180 && place->longitude() <= 180);
    } else {
        FUZZ_CHECK(place.error().message().find(" is not a latitude and longitude") != std::string::npos ||
                   place.error().message().find(" is off the globe") != std::string::npos);
    }
    auto metres = corvane::tools::cli::parseDistance(text);
    if (metres.ok()) {
        FUZZ_CHECK(*metres > 0);
    } else {
        FUZZ_CHECK(metres.error().message().find(" is not a distance") != std::string::npos ||
                   metres.error().message().find(" has no unit") != std::string::npos);
    }
    return 0;
}

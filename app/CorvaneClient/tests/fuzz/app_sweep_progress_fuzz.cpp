// A scan job's status_detail as the daemon, or anything in its place, sends it: the numbers are
// read all together or not at all, and the words are the text itself whenever none was read.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Readings/Sweep.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const corvane::app::SweepProgress progress(text);
    FUZZ_CHECK(progress.detail == text);
    FUZZ_CHECK(progress.step.has_value() == progress.found.has_value());
    FUZZ_CHECK(!progress.step || progress.steps);
    corvane::app::Band band;
    band.name = "PMR446";
    if (!progress.steps) {
        FUZZ_CHECK(progress.words(band) == text);
    } else {
        FUZZ_CHECK(progress.words(band).starts_with("Sweeping PMR446, "));
    }
    return 0;
}

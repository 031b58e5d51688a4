// A view-state answer as a driver reads it back: whatever reads writes every key and reads again
// equal.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Control/AppControl.hpp"
#include "CorvaneClient/Control/ControlRecords.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::app;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = ControlJSON::parse(text);
    if (!parsed.value) {
        return 0;
    }
    ControlViewState state;
    try {
        state = ControlViewState::fromJSON(*parsed.value);
    } catch (const ControlError& e) {
        FUZZ_CHECK(*e.what() != '\0');
        return 0;
    }
    std::string written;
    try {
        written = AppControl::encoded(state);
    } catch (const ControlError&) {
        // Only a text that is not UTF-8 cannot be written; the reader takes any string.
        return 0;
    }
    const auto again = ControlJSON::parse(written);
    FUZZ_CHECK(again.value.has_value());
    FUZZ_CHECK(again.value->size() == 38);
    FUZZ_CHECK(ControlViewState::fromJSON(*again.value) == state);
    return 0;
}

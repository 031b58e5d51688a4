// A stage file or a stage inside a command: it reads to a valid stage or fails with the decoder's
// or the rules' error, and a valid stage writes and reads back equal.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Control/AppControl.hpp"
#include "CorvaneClient/Control/ShotStage.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::app;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = ControlJSON::parse(text);
    if (!parsed.value) {
        FUZZ_CHECK(!parsed.error.empty());
        return 0;
    }
    try {
        const ShotStage stage = ShotStage::fromJSON(*parsed.value);
        stage.validate();
        const auto again = ControlJSON::parse(AppControl::encoded(stage));
        FUZZ_CHECK(again.value.has_value());
        FUZZ_CHECK(ShotStage::fromJSON(*again.value) == stage);
    } catch (const ControlError& e) {
        FUZZ_CHECK(*e.what() != '\0');
    } catch (const ShotStageError& e) {
        FUZZ_CHECK(e.description().rfind("stage file refused: ", 0) == 0);
    }
    return 0;
}

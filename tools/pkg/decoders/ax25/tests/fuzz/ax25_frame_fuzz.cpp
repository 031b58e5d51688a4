// AX.25 frames as they come off the air: parsed whole, and their bits run through the deframer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/decoders/ax25/Deframer.hpp"
#include "pkg/decoders/ax25/Frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto parsed = corvane::tools::ax25::parse(bytes);
    if (const auto* frame = std::get_if<corvane::tools::ax25::Frame>(&parsed)) {
        (void)frame->pathString();
    }
    corvane::tools::ax25::Deframer deframer;
    std::int64_t index = 0;
    for (const std::uint8_t byte : bytes) {
        for (int k = 0; k < 8; ++k) {
            deframer.feed((byte >> k) & 1, index++, [](const std::string&, std::int64_t) {});
        }
    }
    return 0;
}

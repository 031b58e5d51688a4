// SAME header texts from the air; parsed relative to a clock the first eight bytes choose.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <variant>

#include "pkg/decoders/same/Header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t now = 1781600000000000000; // mid 2026
    if (size >= 8) {
        std::int64_t shift = 0;
        std::memcpy(&shift, data, 8);
        now += shift % 4000000000000000000;
        data += 8;
        size -= 8;
    }
    const auto parsed = corvane::tools::same::parseHeader({reinterpret_cast<const char*>(data), size}, now);
    if (const auto* m = std::get_if<corvane::tools::same::Message>(&parsed)) {
        if (m->endNs < m->startNs) {
            __builtin_trap();
        }
    }
    return 0;
}

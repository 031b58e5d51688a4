// AIS frames from the air, parsed into messages and records, and run as bits through the chain.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/ais/Message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = corvane::tools::ais::parse({reinterpret_cast<const char*>(data), size});
    if (const auto* m = std::get_if<corvane::tools::ais::Message>(&parsed)) {
        std::string wire;
        corvane::v1::DecodeRecord back;
        if (!m->record().SerializeToString(&wire) || !back.ParseFromString(wire)) {
            __builtin_trap();
        }
    }
    return 0;
}

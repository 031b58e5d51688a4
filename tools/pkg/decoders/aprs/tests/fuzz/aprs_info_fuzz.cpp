// APRS information fields from the air. The first byte picks the destination (a Mic-E one or
// not); the rest is the information field of a UI frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/aprs/Parse.hpp"
#include "pkg/decoders/ax25/Frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    corvane::tools::ax25::Frame frame;
    frame.control = 0x03;
    frame.pid = 0xf0;
    frame.source.call = "N0CALL";
    frame.dest.call = (data[0] & 1) ? "S32U6T" : "APRS";
    frame.info.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    frame.raw = frame.info;
    if (const auto record = corvane::tools::aprs::parse(frame)) {
        // Every text must be valid UTF-8, or the daemon drops the record.
        std::string wire;
        if (!record->SerializeToString(&wire)) {
            __builtin_trap();
        }
        corvane::v1::DecodeRecord back;
        if (!back.ParseFromString(wire)) {
            __builtin_trap();
        }
    }
    return 0;
}

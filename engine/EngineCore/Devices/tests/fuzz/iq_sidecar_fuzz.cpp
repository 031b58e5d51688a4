// The sidecar JSON beside an IQ file: any text decodes or is refused with EngineError, and a sidecar
// that decodes and can be written reads back equal.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "EngineCore/Devices/IQSidecar.hpp"
#include "EngineCore/EngineError.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

using corvane::engine::EngineError;
using corvane::engine::IQSidecar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<IQSidecar> sidecar;
    try {
        sidecar = IQSidecar::decode(corvane::fuzz::asText(data, size), "fuzz.json");
    } catch (const EngineError&) {
        return 0;
    }
    (void)sidecar->sampleFormat();
    try {
        sidecar->validate();
    } catch (const EngineError&) {
    }
    std::string text;
    try {
        text = sidecar->encode();
    } catch (const std::domain_error&) {
        return 0; // a value JSON cannot carry is refused on writing, as documented
    }
    FUZZ_CHECK(IQSidecar::decode(text) == *sidecar);
    // The text written is the canonical form: writing what was read back changes nothing.
    FUZZ_CHECK(IQSidecar::decode(text).encode() == text);
    return 0;
}

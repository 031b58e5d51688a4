// Bytes as a transcript file: every line decoded, the messages answered and written back.
#include "internal/assistant/Json.hpp"
#include "internal/assistant/Transcript.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvane::tools::assistant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto loaded = parseTranscript(text);
    for (const auto& m : loaded.messages) {
        (void)encodeMessage(m);
    }
    for (const auto& g : loaded.grants) {
        (void)grantLine(g);
    }
    (void)rawElements(text);
    (void)decodeBlocks(text);
    return 0;
}

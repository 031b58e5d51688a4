// What a transcription service answers: a reply read as a transcript, and a refusal's words sorted.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/decoders/speech/Refusal.hpp"
#include "pkg/decoders/speech/Reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::tools::speech;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)parseTranscriptReply(body);
    const auto words = providerWords(body, "400 Bad Request", "sk-fuzz");
    (void)sortRefusal(400, "400 Bad Request", words, "127.0.0.1", "openai", "");
    (void)languageCode(body);
    return 0;
}

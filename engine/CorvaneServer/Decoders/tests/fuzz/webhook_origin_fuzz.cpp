// A webhook URL as a client gives it: whatever the text, what the log may show of it keeps no path,
// query, fragment or user, which may carry a token.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "CorvaneServer/Decoders/Webhook.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = corvane::fuzz::asText(data, size);
    std::string origin = corvane::server::webhookOrigin(text);
    if (const auto colon = origin.find("://"); colon != std::string::npos) {
        origin.erase(0, colon + 3);
    }
    FUZZ_CHECK(origin.find_first_of("/?#@") == std::string::npos);
    return 0;
}

// A listed recording's facts as the daemon, or anything in its place, sends them: "key=value" lines
// into the resource's metadata. A number is taken only when its whole text is a signed decimal that fits.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Recordings/RecordingLibrary.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    corvane::v1::Resource resource;
    resource.set_uri("corv://recordings/rec_1");
    resource.set_size_bytes(size);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(at, end - at);
        if (const auto eq = line.find('='); eq != std::string_view::npos) {
            (*resource.mutable_metadata())[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
        }
        at = end + 1;
    }
    const auto summary = corvane::app::RecordingSummary::from(resource);
    FUZZ_CHECK(summary.uri == resource.uri());
    FUZZ_CHECK(summary.sizeBytes == size);
    const auto& meta = resource.metadata();
    if (const auto it = meta.find("frequency_hz"); it != meta.end()) {
        // An optional "+" before the digits; "-" only before zeros, which read as 0.
        std::string_view digits = it->second;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
            digits.remove_prefix(1);
        std::uint64_t hz = 0;
        const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), hz);
        const bool whole = !digits.empty() && digits.front() != '+' && digits.front() != '-' &&
                           ec == std::errc() && p == digits.data() + digits.size();
        FUZZ_CHECK(summary.frequencyHz == (whole && (it->second.front() != '-' || hz == 0) ? hz : 0));
    } else {
        FUZZ_CHECK(summary.frequencyHz == 0);
    }
    FUZZ_CHECK(!summary.endedAt || summary.endedAt->time_since_epoch().count() > 0);
    return 0;
}

// The bytes appended to commands.jsonl, cut at any points: the lines come out trimmed and non-blank,
// the same whatever the cuts, and the pending bytes stay under the line limit.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Control/AppControl.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::app;
    if (size < 1) {
        return 0;
    }
    // The first byte picks the cut length; the rest is the file, and a tail repeats it so long
    // lines meet the limit.
    const std::size_t step = 1 + data[0] % 64;
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    ControlLines whole;
    ControlLines cut;
    std::vector<std::string> wholeLines = whole.append(file);
    std::vector<std::string> cutLines;
    for (std::size_t at = 0; at < file.size(); at += step) {
        for (auto& line : cut.append(file.substr(at, step))) {
            cutLines.push_back(std::move(line));
        }
        FUZZ_CHECK(cut.pending.size() < ControlLines::lineLimit);
    }
    FUZZ_CHECK(wholeLines == cutLines);
    FUZZ_CHECK(whole.pending == cut.pending);
    for (const auto& line : wholeLines) {
        FUZZ_CHECK(!line.empty() && line.size() < ControlLines::lineLimit);
        FUZZ_CHECK(line.front() != ' ' && line.back() != ' ' && line.back() != '\r');
    }
    // Growing without a line feed: the line is dropped once and pending stays bounded.
    ControlLines grown;
    const std::size_t rounds = ControlLines::lineLimit / (file.size() + 1) + 2;
    for (std::size_t i = 0; i < rounds && file.find('\n') == std::string_view::npos; ++i) {
        (void)grown.append(file);
        FUZZ_CHECK(grown.pending.size() < ControlLines::lineLimit);
    }
    return 0;
}

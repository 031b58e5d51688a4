// One line of commands.jsonl as any local writer leaves it: every line gives exactly one outcome,
// never a throw, and a refusal always says why.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Control/ControlCommand.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::app;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const ControlCommand::Parsed parsed = ControlCommand::parse(line);
    if (const auto* refused = std::get_if<ControlCommand::Refused>(&parsed)) {
        FUZZ_CHECK(!refused->reason.empty());
    } else {
        const auto& command = std::get<ControlCommand>(parsed);
        if (const auto* wait = std::get_if<ControlCommand::Wait>(&command.action)) {
            const int64_t ms = ControlCommand::milliseconds(wait->seconds, INT32_MAX);
            FUZZ_CHECK(ms >= 0 && ms <= INT32_MAX);
        }
        // The same line reads the same way twice.
        FUZZ_CHECK(ControlCommand::parse(line) == parsed);
    }
    return 0;
}

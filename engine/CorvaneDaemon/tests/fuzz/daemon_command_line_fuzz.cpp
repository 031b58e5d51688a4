// corvaned's command line, parsed and never run: any words (the input split at NUL bytes) give an exit
// status of the parser's (0 for --help and --version, 64 for a usage error) or options whose
// configuration is built or refused with EngineError.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "CorvaneDaemon/DaemonCommand.hpp"
#include "EngineCore/EngineError.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using corvane::daemon::DaemonCommand;
using corvane::engine::EngineError;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = corvane::fuzz::asText(data, size);
    std::vector<std::string> words{"corvaned"};
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);

    DaemonCommand command;
    const auto status = command.parse(static_cast<int>(words.size()), argv.data());
    if (status) {
        FUZZ_CHECK(*status == 0 || *status == 64);
        return 0;
    }
    (void)corvane::daemon::daemonLogLevel(command.options().logLevel);
    try {
        (void)command.configuration();
    } catch (const EngineError&) {
    }
    return 0;
}

// corv's command line through its real command tree, parsed and never run (no daemon, no network, no
// files): any words (the input split at NUL bytes) pick a command or give a usage error, and the words
// left for the picked command pass or fail its argument check.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "internal/cli/shell/Root.hpp"
#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/parser/Command.hpp"
#include "internal/cli/shell/parser/Parser.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace corvane::tools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = corvane::fuzz::asText(data, size);
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }

    // Every probe of the process answers as for a pipe, and the environment is empty.
    std::ostringstream out, err;
    std::istringstream in;
    cli::App app;
    app.Stdout = &out;
    app.Stderr = &err;
    app.Stdin = &in;
    app.LookupEnv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    app.IsInTTY = app.IsTTY = app.IsErrTTY = [] { return false; };
    app.TermWidth = app.ErrTermWidth = [] { return 80; };
    app.TermHeight = [] { return 24; };

    const auto root = cli::NewRootCommand(app);
    const auto parsed = cli::parseCommandLine(*root, words);
    if (!parsed)
        return 0;
    cli::Command* command = parsed->command;
    FUZZ_CHECK(command != nullptr && &command->Root() == root.get());
    if (!parsed->help && command->Args)
        (void)command->Args(*command, parsed->args);
    return 0;
}

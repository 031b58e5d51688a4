#pragma once

#include <span>
#include <string>
#include <variant>

namespace corvane::tools::speech {

struct Options {
    std::string engine = "openai";
    std::string model;
    std::string language = "en";
    std::string hint;
    bool printManifest = false;
};

// The options, or exit status 2 after "corvdec-speech: <why>" on `errFd` (a bad flag and a help
// request print the usage first). With -manifest set the argument and engine checks are skipped.
std::variant<Options, int> parseCommandLine(std::span<const std::string> args, int errFd);

} // namespace corvane::tools::speech

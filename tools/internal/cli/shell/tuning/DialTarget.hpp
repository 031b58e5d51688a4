#pragma once

#include "pkg/bandplan/Band.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::tools::cli {

// What a positional target of a tune-like verb names.
struct DialTarget {
    uint64_t hz = 0;
    std::optional<bandplan::Preset> preset; // when the word named a preset or a plan channel
};

// Not empty, and beginning with a digit, "+", "-" or ".".
bool looksNumeric(const std::string& text);
// Where a plan's channels are listed, for "no channel called" errors.
std::string planHint(const bandplan::Band& band);
// A plan channel (with a band), a frequency (numeric) or a preset.
Result<DialTarget> resolveDial(const std::string& arg, const std::string& example,
                               const bandplan::Band* band);
// resolveDial for an optional argument; every refusal is a usage error (status 2).
Result<DialTarget> resolveDialTarget(const std::optional<std::string>& arg, const std::string& verb,
                                     const std::string& usage, const std::string& example,
                                     const bandplan::Band* band);

} // namespace corvane::tools::cli

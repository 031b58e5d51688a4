#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <corvane/v1/decode.pb.h>

#include <cstdint>
#include <string>

namespace corvane::tools::cli {

// "-", "144.390 MHz", "144.390 MHz (+2)".
std::string decoderFrequencies(const corvane::v1::DecoderManifest& manifest);
// "NFM 12.5 kHz", "UNSPECIFIED".
std::string decoderMode(const corvane::v1::DecoderManifest& manifest);
// "records, devices"; unknown shapes are skipped.
std::string decoderOutputs(const corvane::v1::DecoderManifest& manifest);
// "no cap", "1048575 bytes", "1 MiB", "5 GiB".
std::string formatBytes(uint64_t count);

// The decoder table on App.Stdout and, on App.Stderr, where the daemon looked and how long it keeps
// records. The response is shown as it is: callers make it terminal-safe first.
MaybeError printDecoderTable(const App& app, const corvane::v1::ListDecodersResponse& response);
MaybeError runDecoders(const Context& ctx, App& app);

} // namespace corvane::tools::cli

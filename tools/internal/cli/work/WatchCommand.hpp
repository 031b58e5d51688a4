#pragma once

#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <corvane/v1/decode.pb.h>
#include <corvane/v1/jobs.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

struct WatchOptions {
    std::string decoder;
    uint64_t freqHz = 0;
    std::string device, deviceID;
    bool takeOver = false;
    bool detach = false;
    int64_t count = 0;
    std::optional<corvane::v1::Predicate> predicate;
    std::optional<corvane::v1::NotifyTarget> notify;
    std::string predWords;

    // Fills decoder, freqHz, predicate, predWords and notify; every refusal is a usage error.
    // notifyText is none when --notify was not given, "macos" when it was given bare.
    MaybeError build(const std::string& decoder, const std::string& freq,
                     const std::vector<std::string>& where, const std::vector<std::string>& counties,
                     const std::string& near, const std::string& radius,
                     const std::optional<std::string>& notifyText);
};

// The job's configuration: decoder, frequency, radio, take-over, keep (--detach), filter, notifier.
corvane::v1::DecodeConfig watchConfig(const WatchOptions& options);
// The banner without its last line: the decoder and frequency, the filter, the notifier, the overs.
std::string watchWhat(const Context& ctx, VerbSession& vs, const corvane::v1::Job& job,
                      const WatchOptions& options);
MaybeError runWatch(const Context& ctx, VerbSession& vs, WatchOptions options);

} // namespace corvane::tools::cli

#pragma once

#include "pkg/corvane/base/Error.hpp"

#include <corvane/v1/jobs.pb.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::tools::cli {

class Command;
class VerbSession;

// The text flags of corv record, as typed.
struct RecordTexts {
    std::string gate, forText, mode, bw, squelch, pre, hang, quiet, part;
};

// The checked request of corv record.
struct RecordOptions {
    std::string input;
    uint64_t freqHz = 0;
    std::string channelID;
    bool iq = false;
    std::chrono::nanoseconds forDur{0};
    bool gated = false;
    std::chrono::nanoseconds pre{0};
    std::chrono::nanoseconds hang{0};
    std::chrono::nanoseconds quiet{0};
    std::chrono::nanoseconds part{0};
    bool detach = false;
    bool listen = false;
    corvane::v1::DemodMode mode = corvane::v1::DEMOD_MODE_UNSPECIFIED;
    uint32_t bwHz = 0;
    double squelchDB = 0; // 0: auto or not given; NaN: off
    std::string gain;
    std::string device;
    std::string deviceID;
    bool takeOver = false;
    bool audio = false;

    // Checks the flags in order; the first refusal (status 2) ends it.
    MaybeError parse(const std::string& target, const RecordTexts& texts);
    // Refuses a channel target the session does not list (status 2).
    MaybeError resolveChannel(const VerbSession& vs) const;
    corvane::v1::RecordConfig config() const;
};

// Zero or one argument; more are refused with a hint (status 2).
MaybeError recordPositional(Command& cmd, const std::vector<std::string>& args);
// "\"a\"", "\"a\" and \"b\"", "\"a\", \"b\" and \"c\"".
std::string quoteWords(const std::vector<std::string>& words);

} // namespace corvane::tools::cli

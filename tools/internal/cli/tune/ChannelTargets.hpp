#pragma once

#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// The words a verb gives the channel picker for its messages.
struct TargetHint {
    std::string flag;    // the verb's channel selector
    std::string pick;    // how to pick a channel, inside sentences
    std::string example; // a whole example command line
};

const TargetHint& setTarget();
const TargetHint& stopTarget();

// What a verb acts on; either may be absent.
struct ChannelTarget {
    std::optional<v1::Channel> channel;
    std::optional<v1::Capture> capture;
};

// Explicit selectors first, else the only active channel, else the only active channel this kind
// of client made, else a refusal listing the candidates. Reads only the session's snapshot.
Result<ChannelTarget> resolveTarget(const VerbSession& vs, const std::string& channelSelector,
                                    const std::string& captureSelector, const TargetHint& hint);

// The channel's 1-based row in the snapshot's channel list; 0 when it is not listed.
int channelRow(const v1::GetStateResponse& state, const std::string& channelID);
// "146.520 MHz NFM, chan_… (cli:corv)".
std::string channelSummary(const v1::GetStateResponse& state, const v1::Channel& channel);
// "  N  summary" a channel, joined by newlines.
std::string channelTable(const v1::GetStateResponse& state, const std::vector<v1::Channel>& channels);

} // namespace corvane::tools::cli

#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/tuning/AudioTap.hpp"
#include "pkg/corvane/Subscription.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// What a channel view reads: its stream, the channel's telemetry and the channel as it stood.
struct ChannelFeed {
    std::unique_ptr<Subscription> stream;
    TelemetryStream telemetry;
    TelemetryStream level; // the capture's level reports, when asked for and they could be opened
    v1::Channel channel;
    std::string what;       // "146.520 MHz NFM"
    double captureRate = 0; // the channel's capture's sample rate, what frame times count in; 0 unknown
};

// Opens the view's stream of the channel.
using ChannelSubscribe = std::function<Result<std::unique_ptr<Subscription>>(
    const Context& ctx, Client& client, const std::string& channelID)>;
// Says what is drawn, before the view starts (prose goes to standard error).
using ChannelBanner = std::function<void(VerbSession& vs, const ChannelFeed& feed)>;
// The view's work while the session's events are followed in the background.
using ChannelBody = std::function<MaybeError(const Context& ctx, ChannelFeed& feed)>;

// One run of a channel view: the session, the radio for a tune target, the channel (what this run
// made is removed on every way out), the stream, telemetry of the listed types and, with
// withLevel, the capture's level reports; then the body.
MaybeError runChannelView(const Context& ctx, App& app, const TapTarget& target,
                          const std::vector<v1::TelemetryType>& types, const ChannelSubscribe& subscribe,
                          const ChannelBanner& banner, const ChannelBody& body, bool withLevel = false);

// "demod" for the demodulator's tap, "audio" otherwise.
std::string tapWord(v1::AudioTap tap);
// The --tap text as a tap; a usage error for anything but audio and demod.
Result<v1::AudioTap> parseTap(const std::string& text);
// The tuning flags the audio views refuse beside a channel id.
const std::vector<std::string>& audioViewTuneFlags();
// --rate of the audio views: above 0 and at most 20 (frames or rows) a second.
MaybeError checkViewRate(double rate, const char* unit = "frames");

} // namespace corvane::tools::cli

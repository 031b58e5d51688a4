/*
 * Sets up and runs one channel view, and holds the checks for --tap and --rate. runChannelView
 * opens the session, finds or makes the channel, collects its streams in a ChannelFeed, and passes
 * that to the banner and then the body. Guards are declared as the steps succeed, so an early
 * return undoes just what was set up: the stream closes, its context is cancelled, the channel's
 * cleanup runs and the session closes last.
 */
#include "internal/cli/charts/ChannelRun.hpp"

#include "internal/cli/shell/parser/OnExit.hpp"
#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/session/Session.hpp"

namespace corvane::tools::cli {

namespace {

constexpr int kMaxViewRate = 20;

} // namespace

std::string tapWord(v1::AudioTap tap) {
    return tap == v1::TAP_DEMOD ? "demod" : "audio";
}

Result<v1::AudioTap> parseTap(const std::string& text) {
    if (text == "audio") {
        return v1::TAP_AUDIO;
    }
    if (text == "demod") {
        return v1::TAP_DEMOD;
    }
    return Error::exit(2, "--tap must be audio (what the speakers get) or demod (the detector's own output)");
}

const std::vector<std::string>& audioViewTuneFlags() {
    static const std::vector<std::string> names{"mode", "bw", "squelch", "gain", "device", "retune"};
    return names;
}

MaybeError checkViewRate(double rate, const char* unit) {
    // Written as a negated comparison so that NaN is refused too; 20 passes and 20.5 does not.
    if (!(rate > 0) || rate > kMaxViewRate) {
        return Error::exit(2,
                           strf("--rate must be more than 0 and at most %d %s a second", kMaxViewRate, unit));
    }
    return std::nullopt;
}

MaybeError runChannelView(const Context& ctx, App& app, const TapTarget& target,
                          const std::vector<v1::TelemetryType>& types, const ChannelSubscribe& subscribe,
                          const ChannelBanner& banner, const ChannelBody& body, bool withLevel) {
    auto vs = openSession(ctx, app);
    if (!vs) {
        return vs.error();
    }
    vs->proseToStderr = true;
    SessionCloser closer{*vs};
    TuneOptions opts;
    std::string channelID;
    // A string target is a channel id, so no radio is picked; otherwise channelID stays empty and
    // openChannel works from opts.
    if (const auto* id = std::get_if<std::string>(&target)) {
        channelID = *id;
    } else {
        opts = std::get<TuneOptions>(target);
        auto dev = pickDevice(vs->Session.State, opts.device);
        if (!dev) {
            return dev.error();
        }
        vs->device = *dev;
    }
    auto cleanup = openChannel(ctx, *vs, opts, channelID);
    if (!cleanup) {
        return cleanup.error();
    }
    OnExit removeChannel{*cleanup};
    auto [streamCtx, cancel] = WithCancel(ctx);
    OnExit cancelStreams{cancel};
    ChannelFeed feed;
    feed.channel = *vs->Session.Channel;
    feed.what = audioWhat(*vs);
    // captureRate stays 0, meaning unknown, when no capture in the session's state matches the
    // channel.
    for (const v1::Capture& capture : vs->Session.State.captures()) {
        if (capture.capture_id() == feed.channel.capture_id()) {
            feed.captureRate = static_cast<double>(capture.sample_rate());
        }
    }
    auto sub = subscribe(streamCtx, *vs->Session.Client, feed.channel.channel_id());
    if (!sub) {
        return sub.error();
    }
    feed.stream = std::move(*sub);
    OnExit closeStream{[&feed] { (void)feed.stream->Close(); }};
    v1::TelemetrySubscription tsub;
    tsub.set_channel_id(feed.channel.channel_id());
    for (v1::TelemetryType t : types) {
        tsub.add_types(t);
    }
    auto watched = vs->Session.Client->WatchTelemetry(streamCtx, tsub);
    if (!watched) {
        return watched.error();
    }
    feed.telemetry = std::move(*watched);
    // Unlike the telemetry above, the level stream is taken as it comes: its absence does not end
    // the run.
    if (withLevel) {
        feed.level = vs->watchLevel(streamCtx, feed.channel.capture_id());
    }
    banner(*vs, feed);
    SessionFollower follower(*vs);
    if (MaybeError e = follower.error()) {
        return *e;
    }
    return body(streamCtx, feed);
}

} // namespace corvane::tools::cli

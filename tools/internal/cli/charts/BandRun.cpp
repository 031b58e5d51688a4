/*
 * Runs one band view from session to body: opens the session, has openBand settle the capture,
 * subscribes, then hands the open stream to the caller's body. Guards undo the steps in reverse
 * order, so the stream is closed before the capture is torn down and the session ends last.
 */
#include "internal/cli/charts/BandRun.hpp"

#include "internal/cli/shell/parser/OnExit.hpp"
#include "internal/session/Session.hpp"

namespace corvane::tools::cli {

MaybeError runBandView(const Context& ctx, App& app, const BandFlags& flags, const std::string& verb,
                       const BandSubscribe& subscribe, const BandBody& body) {
    auto vs = openSession(ctx, app);
    if (!vs) {
        return vs.error();
    }
    vs->proseToStderr = true;
    SessionCloser closer{*vs};
    BandOptions o;
    o.freq = flags.freq;
    o.span = flags.span;
    o.freqInput = flags.freqInput;
    o.retune = flags.retune;
    o.device = flags.device;
    o.band = flags.band;
    o.verb = verb;
    if (MaybeError e = openBand(*vs, ctx, app, o)) {
        return e;
    }
    OnExit teardown{[&] {
        if (vs->createdCapture) {
            vs->teardown(ctx);
        }
    }};
    auto [streamCtx, cancel] = WithCancel(ctx);
    auto sub = subscribe(streamCtx, *vs->Session.Client, *vs->Session.Capture);
    // closeStream does not exist yet, so a failed subscribe has to cancel the stream's context by
    // hand.
    if (!sub) {
        cancel();
        return sub.error();
    }
    std::unique_ptr<Subscription> stream = std::move(*sub);
    OnExit closeStream{[&stream, cancel = cancel] {
        cancel();
        (void)stream->Close();
    }};
    SessionFollower follower(*vs);
    if (MaybeError e = follower.error()) {
        return *e;
    }
    return body(streamCtx, *stream);
}

} // namespace corvane::tools::cli

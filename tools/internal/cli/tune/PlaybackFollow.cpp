/*
 * Keeps a progress line up to date while a recording plays: a single loop polls the key queue and
 * the event queue in turn and sleeps on one notifier that both share. Position and pause state
 * come from the daemon's replies and events, not from a local clock, so the line is redrawn only
 * when such a message arrives. The text helpers work on the same playback message and hold up when
 * its sample rate is zero.
 */
#include "internal/cli/tune/PlaybackFollow.hpp"

#include "internal/cli/shell/ScanProgress.hpp"
#include "internal/cli/shell/StateTree.hpp"
#include "internal/cli/shell/plots/Charts.hpp"

namespace corvane::tools::cli {

std::string playbackProgress(const v1::Playback& playback, uint64_t totalSeconds, bool keys) {
    // A rate of 0 is replaced by 1 to keep the division defined. At 48000 samples per second,
    // position 3120000 gives 65 s, shown as 1:05.
    const uint64_t rate = playback.sample_rate() != 0 ? playback.sample_rate() : 1;
    std::string text = clockPhrase(static_cast<int64_t>(playback.position() / rate)) + " / " +
                       clockPhrase(static_cast<int64_t>(totalSeconds));
    if (playback.paused()) {
        text += ", paused";
        if (keys) {
            text += "; space resumes";
        }
    }
    return text;
}

std::string playbackLength(const v1::Playback& playback) {
    if (playback.sample_rate() == 0 || playback.samples() == 0) {
        return "playing";
    }
    return forPhrase(std::chrono::duration<double>(static_cast<double>(playback.samples()) /
                                                   static_cast<double>(playback.sample_rate())));
}

MaybeError followPlayback(const Context& ctx, VerbSession& vs, const v1::Playback& playback,
                          std::shared_ptr<KeyQueue> keys) {
    App& app = *vs.app;
    ScanProgress progress;
    progress.app = &app;
    progress.tty = app.IsErrTTY && app.IsErrTTY() && !app.JSON;
    // Its destructor erases the progress line on each way out of the loop, errors included.
    struct Clear {
        ScanProgress& p;
        ~Clear() { p.clear(); }
    } clear{progress};

    const uint64_t rate = playback.sample_rate() != 0 ? playback.sample_rate() : 1;
    const uint64_t total = playback.samples() / rate;
    v1::Playback last = playback;
    // Captures by reference, so it draws the newest message and drops the space hint once keys is
    // reset.
    auto redraw = [&] { progress.show(playbackProgress(last, total, keys != nullptr)); };

    auto notifier = std::make_shared<Notifier>();
    vs.Session.Events().setNotifier(notifier);
    if (keys) {
        keys->setNotifier(notifier);
    }
    redraw();
    while (true) {
        // Read before the queues are polled: an item arriving after the polls has then moved the
        // generation on, and the wait below does not sleep through it.
        const uint64_t seen = notifier->generation();
        if (ctx.done()) {
            return std::nullopt;
        }
        bool served = false;
        if (keys) {
            char key = 0;
            const Take k = keys->tryPop(key);
            if (k == Take::Closed) {
                // Closed keys end only the key handling; playback is still followed.
                keys.reset();
                served = true;
            } else if (k == Take::Value) {
                served = true;
                if (key == ' ') {
                    auto paused =
                        vs.Session.Client->SetPlaybackPaused(ctx, last.playback_id(), !last.paused());
                    if (paused.ok()) {
                        last = *paused;
                        // SINK_NOT_FOUND is not returned as an error; the loop carries on and
                        // leaves the ending to the event queue.
                        redraw();
                    } else if (!ctx.done() && Code(paused.error()) != "SINK_NOT_FOUND") {
                        return paused.error();
                    }
                }
            }
        }
        v1::Event event;
        const Take e = vs.Session.Events().tryPop(event);
        if (e == Take::Closed) {
            return std::nullopt;
        }
        if (e == Take::Value) {
            served = true;
            if (event.has_playback() && event.playback().playback_id() == last.playback_id()) {
                // For this playback, the unspecified state is taken as its end.
                if (event.playback().state() == v1::PLAYBACK_STATE_UNSPECIFIED) {
                    return std::nullopt;
                }
                last = event.playback();
                redraw();
            } else {
                vs.Session.Apply(event);
            }
        }
        if (!served) {
            notifier->wait(seen, ctx.deadline(), ctx.stopToken());
        }
    }
}

} // namespace corvane::tools::cli

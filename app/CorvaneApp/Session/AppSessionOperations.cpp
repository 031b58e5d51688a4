/*
 * Carries out window commands on the session: key presses, frequency steps, mute, zoom, panel
 * toggles and the answer to a retune question. What a key does depends on the place shown: in the
 * library a text field gets it first and the player second, elsewhere it tunes or mutes. Commands
 * that lack what they need, such as a frequency or a capture, return without effect. Muting waits
 * on the daemon, so the session's alive flag is checked after each wait before any member is
 * touched.
 */
#include "Session/AppSession.hpp"

#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "CorvaneClient/Plan/BookmarkNaming.hpp"

#include <corvane/v1/control.grpc.pb.h>
#include <corvane/v1/jobs.grpc.pb.h>

#include <filesystem>

namespace corvane::app {

namespace v1 = corvane::v1;

namespace {

// The same count that visibleRange hands to ViewWindow::shown, so zoom steps and the shown range
// are worked out for the same bins.
constexpr int64_t spectrumBins = 2048;
constexpr uint64_t coarseStepWithoutBand = 12'500;
constexpr uint64_t fineStepWithoutBand = 1'000;

} // namespace

void AppSession::step(int direction, bool fine) {
    const auto hz = displayHz();
    if (!hz) {
        return;
    }
    const auto b = band();
    uint64_t from = *hz;
    uint64_t size = 0;
    if (fine) {
        size = b ? b->fineStepHz() : fineStepWithoutBand;
    } else {
        // A band the plan gives no step steps like no band at all.
        size = b && b->stepHz > 0 ? b->stepHz : coarseStepWithoutBand;
        // Coarse steps land on multiples of the step size: with 12,500 Hz, 100,007,000 is first
        // cut to 100,000,000, so one step up gives 100,012,500. Fine steps skip this and keep the
        // offset.
        from = from / size * size;
    }
    // The values are unsigned, so a step down that would pass zero stops at 0 instead of wrapping.
    // A direction of zero counts as down.
    const uint64_t target = direction > 0 ? from + size : (from > size ? from - size : 0);
    tune(target, false);
}

void AppSession::pressArrow(int direction) {
    if (f_.place == WindowPlace::library) {
        if (textFieldKeys && textFieldKeys(direction < 0 ? TextKey::left : TextKey::right)) {
            return;
        }
        stepPart(direction);
        return;
    }
    step(direction, false);
}

void AppSession::pressSpace() {
    if (f_.place == WindowPlace::library) {
        if (textFieldKeys && textFieldKeys(TextKey::space)) {
            return;
        }
        togglePlayer();
        return;
    }
    toggleMute();
}

Task<> AppSession::toggleMute() {
    const auto ch = channel();
    if (!f_.daemon || !ch || audioElsewhere()) {
        co_return;
    }
    // This copy keeps the flag itself readable even if the session goes away during a wait.
    auto alive = alive_;
    if (const auto own = sink()) {
        const std::string id = own->sink_id();
        auto detach = detachCall(id);
        const std::optional<CorvaneError> failed = co_await detach;
        if (!*alive) {
            co_return;
        }
        if (failed) {
            setLastError(*failed);
            co_return;
        }
        // The held sink goes when the mirror no longer lists it.
        f_.muted = true;
        log("session", "muted: sink " + id + " detached");
        co_return;
    }
    // Cleared before the attach and left cleared if it fails. With an attach already under way,
    // clearing the flag is all there is to do, as a second one would ask for two sinks.
    f_.muted = false;
    if (f_.attachingSink) {
        co_return;
    }
    v1::AttachSinkRequest request;
    request.set_channel_id(ch->channel_id());
    request.mutable_sink()->mutable_system_audio()->set_volume(f_.volume);
    auto attach = failureOf(attachOwnSink(std::move(request)));
    const std::optional<CorvaneError> failed = co_await attach;
    if (!*alive) {
        co_return;
    }
    if (failed) {
        setLastError(*failed);
        co_return;
    }
    log("session", "unmuted: sink attached");
}

void AppSession::toggleInspector() {
    setInspectorShown(!f_.inspectorShown);
    log("session", f_.inspectorShown ? "inspector shown" : "inspector hidden");
}

void AppSession::toggleAssistant() {
    setAssistantShown(!f_.assistantShown);
    log("session", f_.assistantShown ? "assistant shown" : "assistant hidden");
}

void AppSession::stepZoom(const ZoomStep& zoom) {
    const auto cap = capture();
    const auto shown = visibleRange();
    if (!cap || !shown) {
        return;
    }
    const uint64_t span = zoom(shown->upper - shown->lower, cap->sample_rate(), spectrumBins);
    const auto hz = tunedHz();
    // Zoom keeps the tuned frequency in the middle while it is shown, edges included. With 100 to
    // 102 MHz shown and 103 MHz tuned, the centre is the midpoint, 101 MHz.
    const uint64_t centre =
        hz && shown->lower <= *hz && *hz <= shown->upper ? *hz : (shown->lower + shown->upper) / 2;
    setView(span, centre);
    log("view", "span " + std::to_string(span) + " Hz around " + std::to_string(centre) + " Hz");
}

uint64_t AppSession::zoomIn(uint64_t spanHz, uint64_t sampleRate, int64_t bins) {
    return ViewWindow::zoomedIn(spanHz, sampleRate, bins);
}

uint64_t AppSession::zoomOut(uint64_t spanHz, uint64_t sampleRate, int64_t bins) {
    return ViewWindow::zoomedOut(spanHz, sampleRate, bins);
}

void AppSession::answerRetune(bool moveAnyway) {
    if (!f_.retuneQuestion) {
        return;
    }
    // Copied and cleared before the action runs, since clearing destroys the stored callbacks, and
    // a question the action raises must not be wiped afterwards.
    const RetuneQuestion question = *f_.retuneQuestion;
    store(Field::retuneQuestion, f_.retuneQuestion, std::optional<RetuneQuestion>());
    log("record", moveAnyway ? "moved anyway" : "move cancelled; the radio stays");
    const std::function<void()>& action = moveAnyway ? question.proceed : question.cancel;
    if (action) {
        action();
    }
}

void AppSession::dismissEngineUpdate() {
    store(Field::engineUpdatePending, f_.engineUpdatePending, false);
}

void AppSession::runEmptyAction(DaemonAgent::Unreachable why) {
    // A masked or missing unit offers no button: only the user can start the daemon then.
    if (why == DaemonAgent::Unreachable::restartEngine) {
        restartEngine();
    }
}

} // namespace corvane::app

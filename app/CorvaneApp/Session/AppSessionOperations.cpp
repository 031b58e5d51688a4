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
        from = from / size * size;
    }
    const uint64_t target = direction > 0 ? from + size : (from > size ? from - size : 0);
    tune(target, false);
}

bool AppSession::waitForSweep(const std::string& words, std::function<void()> action) {
    if (!sweeping()) {
        return false;
    }
    log("sweep", words + " waits for the sweep to stop" + (f_.afterSweep ? ", in place of what waited before" : ""));
    f_.afterSweep = std::move(action);
    return true;
}

void AppSession::tune(uint64_t hz, bool dragging) {
    const std::string words = "tune to " + std::to_string(hz) + " Hz";
    log("tune", words);
    if (waitForSweep(words, [this, hz] { tune(hz, false); })) {
        return;
    }
    const auto cap = capture();
    const auto ch = channel();
    if (!cap || !f_.writes || !ch) {
        return;
    }
    // A tune behind a centre move is judged against the centre being moved to.
    const int64_t centre = f_.retunes.centreInFlight().value_or(static_cast<int64_t>(cap->center_hz()));
    const int64_t half = static_cast<int64_t>(cap->sample_rate() / 2);
    const int64_t width = static_cast<int64_t>(ch->bandwidth_hz());
    const int64_t target = static_cast<int64_t>(hz);
    if (centre - half + width <= target && target <= centre + half - width) {
        const int64_t offset = target - centre;
        f_.writes->offsetHz(offset, ch->channel_id());
        if (!dragging) {
            log("tune", std::to_string(target) + " Hz (offset " + std::to_string(offset) + ")");
        }
        return;
    }
    setNotice(BookmarkNaming::frequencyWords(hz) + " lies outside what the radio is capturing.");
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

void AppSession::tune(const Bookmark&) {
    log("tune", "tune(bookmark) is not built yet");
}

void AppSession::setMode(v1::DemodMode) {
    log("tune", "setMode is not built yet");
}

void AppSession::setBandwidth(uint32_t) {
    log("tune", "setBandwidth is not built yet");
}

Task<> AppSession::stopListening() {
    log("tune", "stopListening is not built yet");
    co_return;
}


} // namespace corvane::app

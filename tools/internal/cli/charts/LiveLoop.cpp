/*
 * Runs a live view on one thread of control: it polls the frame queue, two optional telemetry
 * queues and a ticker, hands what it finds to the view's handlers, and sleeps on a shared notifier
 * when nothing is ready. A handler steers the loop through the LoopStep it returns. The two
 * functions at the end turn a finished stream into the error, or the quiet success, that the
 * command reports.
 */
#include "internal/cli/charts/LiveLoop.hpp"

#include "internal/cli/shell/parser/VerbSessionFormat.hpp"
#include "internal/cli/shell/plots/ChartWriter.hpp"
#include "pkg/corvane/base/Notifier.hpp"

#include <algorithm>
#include <memory>

namespace corvane::tools::cli {

namespace {

// The order is the polling order, and kSources is the modulus of the rotation, so it must stay
// last.
enum Source { kFrames, kLevel, kTelemetry, kTick, kSources };

// One message stream and its handler: a message, or the once-only close.
bool serveTelemetry(StreamQueue<v1::TelemetryMsg>*& q,
                    const std::function<LoopStep(const v1::TelemetryMsg*)>& handler, LoopStep& step) {
    // q is the caller's own pointer: clearing it on close is what keeps the handler's null call
    // from happening twice. A message without a handler is still taken off the queue and counts as
    // served.
    if (q == nullptr) {
        return false;
    }
    v1::TelemetryMsg msg;
    const Take t = q->tryPop(msg);
    if (t == Take::Closed) {
        q = nullptr;
        if (handler) {
            step = handler(nullptr);
        }
        return true;
    }
    if (t != Take::Value) {
        return false;
    }
    if (handler) {
        step = handler(&msg);
    }
    return true;
}

} // namespace

MaybeError LiveLoop::run(const Context& ctx) {
    auto notifier = std::make_shared<Notifier>();
    frames->setNotifier(notifier);
    StreamQueue<v1::TelemetryMsg>* tel = telemetry;
    StreamQueue<v1::TelemetryMsg>* lvl = level;
    if (tel != nullptr) {
        tel->setNotifier(notifier);
    }
    if (lvl != nullptr) {
        lvl->setNotifier(notifier);
    }
    Ticker ticker(tick);
    int next = kFrames;
    for (;;) {
        if (ctx.done()) {
            return std::nullopt;
        }
        // Read before the queues are polled, so an arrival between the poll and the wait below is
        // not mistaken for one already seen.
        const uint64_t seen = notifier->generation();
        LoopStep step;
        bool served = false;
        for (int k = 0; k < kSources && !served; ++k) {
            // Serves one source per pass and then starts after it, so busy frames can't starve the
            // rest: after a frame, next is 1 and the order becomes level, telemetry, tick, frames.
            const int src = (next + k) % kSources;
            switch (src) {
            case kFrames: {
                v1::Frame frame;
                const Take t = frames->tryPop(frame);
                if (t == Take::Closed) {
                    // Closed frames end the whole loop, even if telemetry is still queued.
                    return end ? end() : std::nullopt;
                }
                if (t == Take::Value) {
                    served = true;
                    step = onFrame(frame);
                }
                break;
            }
            case kLevel:
                served = serveTelemetry(lvl, onLevel, step);
                break;
            case kTelemetry:
                served = serveTelemetry(tel, onTelemetry, step);
                break;
            default:
                if (ticker.due(Clock::now())) {
                    served = true;
                    if (w != nullptr) {
                        w->idle();
                    }
                    if (onTick) {
                        step = onTick();
                    }
                }
                break;
            }
            if (served) {
                next = (src + 1) % kSources;
            }
        }
        if (served) {
            // An error outranks a stop when a handler sets both.
            if (step.err) {
                return step.err;
            }
            if (step.stop) {
                return std::nullopt;
            }
            continue;
        }
        // Sleeps no longer than the next tick or the command's deadline, whichever is sooner.
        notifier->wait(seen, std::min(ticker.next(), ctx.deadline()), ctx.stopToken());
    }
}

// Unless cancelled this returns an error in each case, since a live audio stream isn't expected to
// end by itself. The count is worded as "1 frame" or "3 frames" when the unit is "frame".
MaybeError liveStreamEnd(const Context& ctx, const MaybeError& streamErr, int frames,
                         const std::string& stream, const std::string& unit) {
    if (ctx.done()) {
        return std::nullopt;
    }
    if (streamErr) {
        return streamErr;
    }
    if (frames > 0) {
        const std::string count = frames == 1 ? "1 " + unit : std::to_string(frames) + " " + unit + "s";
        return Error::text(
            strf("the daemon ended the %s after %s: the channel it read was changed, stopped or "
                 "destroyed. Check it with: corv state, then run the command again",
                 stream.c_str(), count.c_str()));
    }
    return Error::text(
        strf("the %s ended before a %s could be drawn. Check the channel is still running with: "
             "corv state",
             stream.c_str(), unit.c_str()));
}

MaybeError spectrumEnd(const Context& ctx, const std::string& view, const MaybeError& streamErr, int rows) {
    if (ctx.done()) {
        return std::nullopt;
    }
    if (streamErr) {
        return streamErr;
    }
    if (rows == 0) {
        return Error::text(
            strf("the %s stream ended before it sent a row. Check the radio is still capturing "
                 "with: corv state",
                 view.c_str()));
    }
    // Unlike liveStreamEnd, an end after at least one row counts as success.
    return std::nullopt;
}

} // namespace corvane::tools::cli

// charts/: the terminal views (spectrum, waterfall, phosphor, scope, waveform, levels) and fft. They
// use shell/ and tools/pkg/.
#pragma once

#include "pkg/corvane/base/Context.hpp"
#include "pkg/corvane/base/Result.hpp"
#include "pkg/corvane/base/StreamQueue.hpp"

#include <corvane/v1/bulk.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <chrono>
#include <functional>
#include <string>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

class ChartWriter;

// What a handler asks of the loop: go on, stop quietly, or end with its error.
struct LoopStep {
    bool stop = false;
    MaybeError err;
};

// The one event loop of a live view: its frames, an optional telemetry and level stream, a tick and
// the command's cancellation, served round-robin when several are ready at once.
struct LiveLoop {
    StreamQueue<v1::Frame>* frames = nullptr;
    std::function<MaybeError()> end; // the frames closed; its result is the loop's
    std::function<LoopStep(v1::Frame&)> onFrame;
    ChartWriter* w = nullptr; // idle on every tick when set
    std::function<LoopStep()> onTick;
    // A closed stream calls its handler once with no message and is no longer waited on.
    StreamQueue<v1::TelemetryMsg>* telemetry = nullptr;
    std::function<LoopStep(const v1::TelemetryMsg*)> onTelemetry;
    StreamQueue<v1::TelemetryMsg>* level = nullptr;
    std::function<LoopStep(const v1::TelemetryMsg*)> onLevel;
    Clock::duration tick = std::chrono::milliseconds(250);

    // Cancellation ends it with no error; every error comes from a handler or from end.
    MaybeError run(const Context& ctx);
};

// How a channel-audio view ends: none when cancelled, else the stream's error, else why it ended.
MaybeError liveStreamEnd(const Context& ctx, const MaybeError& streamErr, int frames,
                         const std::string& stream, const std::string& unit);
// How a band view ends: none when cancelled, else the stream's error, else an error only when no
// row arrived.
MaybeError spectrumEnd(const Context& ctx, const std::string& view, const MaybeError& streamErr, int rows);

} // namespace corvane::tools::cli

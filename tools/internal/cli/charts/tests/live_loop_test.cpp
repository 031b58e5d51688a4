/*
 * Exercises the loop that feeds live streams to handlers, and the wording used when a stream ends.
 * Queues are filled before the loop runs, so the order of delivery can be checked without timing.
 * A run ends when the frame queue closes, a handler asks to stop or fails, or the context is
 * cancelled; only the first of these consults the end callback. A returned value means an error,
 * and an empty one means a normal finish.
 */
#include "internal/cli/charts/LiveLoop.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace cli = corvane::tools::cli;
namespace v1 = corvane::v1;
using corvane::tools::Context;
using corvane::tools::Error;
using corvane::tools::MaybeError;
using corvane::tools::StreamQueue;

namespace {

v1::Frame frameSeq(uint64_t seq) {
    v1::Frame f;
    f.set_seq(seq);
    return f;
}

TEST(LiveLoop, HandsEveryFrameOverThenReturnsWhatEndSays) {
    // There is room for 16 frames and three are pushed, so the pushes need no reader running
    // beside them.
    StreamQueue<v1::Frame> frames(16);
    const Context never;
    for (uint64_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(frames.push(frameSeq(i), never));
    }
    // Closing before the loop starts shows that frames already queued are still delivered; the end
    // callback runs only after the third.
    frames.close(std::nullopt);
    std::vector<uint64_t> seen;
    cli::LiveLoop loop;
    loop.frames = &frames;
    loop.onFrame = [&](v1::Frame& f) {
        seen.push_back(f.seq());
        return cli::LoopStep{};
    };
    loop.end = [&]() -> MaybeError { return Error::text("ended after " + std::to_string(seen.size())); };
    // The result carries the text built by the end callback, and its count of 3 shows that the
    // callback ran after the handler had seen the last frame.
    const MaybeError got = loop.run(never);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->message(), "ended after 3");
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3}));
}

TEST(LiveLoop, HandlerStopAndErrorEndTheLoop) {
    struct Case {
        const char* name;
        // A step holds a stop flag and an optional error. Either one ends the run: the flag
        // without an error, the error by being returned even though the flag is false.
        cli::LoopStep step;
        bool wantErr;
    } cases[] = {{"stop", {true, std::nullopt}, false}, {"error", {false, Error::text("bad frame")}, true}};
    for (const auto& c : cases) {
        StreamQueue<v1::Frame> frames(16);
        const Context never;
        ASSERT_TRUE(frames.push(frameSeq(1), never));
        // A second frame waits in the queue so that the count of one call proves the loop did not
        // go on to it.
        ASSERT_TRUE(frames.push(frameSeq(2), never));
        int calls = 0;
        cli::LiveLoop loop;
        loop.frames = &frames;
        loop.onFrame = [&](v1::Frame&) {
            ++calls;
            return c.step;
        };
        // Were this called, the stop case would return an error and the error case would carry the
        // wrong message.
        loop.end = [] { return MaybeError(Error::text("end must not run")); };
        const MaybeError got = loop.run(never);
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(got.has_value(), c.wantErr) << c.name;
        if (got) {
            EXPECT_EQ(got->message(), "bad frame");
        }
    }
}

TEST(LiveLoop, ServesReadyStreamsInTurnAndAClosedOneOnce) {
    StreamQueue<v1::Frame> frames(16);
    StreamQueue<v1::TelemetryMsg> telemetry(16);
    std::stop_source stop;
    const Context ctx(stop.get_token());
    for (uint64_t i = 1; i <= 2; ++i) {
        ASSERT_TRUE(frames.push(frameSeq(i), ctx));
        ASSERT_TRUE(telemetry.push(v1::TelemetryMsg{}, ctx));
    }
    // Telemetry closes with two messages still queued, so both must arrive before the null pointer
    // that reports the closing. The frame queue stays open, which leaves cancellation as the way
    // out.
    telemetry.close(std::nullopt);
    std::string order;
    cli::LiveLoop loop;
    loop.frames = &frames;
    loop.telemetry = &telemetry;
    loop.tick = std::chrono::milliseconds(2);
    loop.onFrame = [&](v1::Frame&) {
        order += 'f';
        return cli::LoopStep{};
    };
    loop.onTelemetry = [&](const v1::TelemetryMsg* m) {
        order += m == nullptr ? 'x' : 't';
        return cli::LoopStep{};
    };
    int ticks = 0;
    loop.onTick = [&] {
        // The further ticks give a closed stream time to be reported again. If it stayed in the
        // rotation, more than one x would collect before the fifth tick stops the run.
        if (++ticks == 5) {
            stop.request_stop();
        }
        return cli::LoopStep{};
    };
    loop.end = [] { return MaybeError(Error::text("frames never close here")); };
    EXPECT_FALSE(loop.run(ctx));
    // Neither stream starves the other, and the closed one is told once, then left out.
    EXPECT_EQ(order, "ftftx");
}

TEST(LiveLoop, TicksWhileIdleAndCancellationEndsWithoutError) {
    StreamQueue<v1::Frame> frames(16);
    std::stop_source stop;
    const Context ctx(stop.get_token());
    int ticks = 0;
    cli::LiveLoop loop;
    loop.frames = &frames;
    loop.tick = std::chrono::milliseconds(5);
    loop.onFrame = [](v1::Frame&) { return cli::LoopStep{}; };
    loop.onTick = [&] {
        // Cancelling from inside the handler must take effect before another tick, so the count
        // stays at exactly 3.
        if (++ticks == 3) {
            stop.request_stop();
        }
        return cli::LoopStep{};
    };
    loop.end = [] { return MaybeError(Error::text("frames never close here")); };
    EXPECT_FALSE(loop.run(ctx));
    EXPECT_EQ(ticks, 3);

    // A cancellation from another thread wakes a loop that waits on nothing but the tick.
    std::stop_source later;
    cli::LiveLoop quiet;
    quiet.frames = &frames;
    // An hour between ticks means the run can finish promptly only if the cancellation itself
    // wakes it.
    quiet.tick = std::chrono::hours(1);
    quiet.onFrame = [](v1::Frame&) { return cli::LoopStep{}; };
    // The thread is declared after the stop source it uses, so it is joined before that source is
    // destroyed.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        later.request_stop();
    });
    EXPECT_FALSE(quiet.run(Context(later.get_token())));
}

TEST(StreamEnds, WordTheEndingByWhatArrived) {
    std::stop_source cancelled;
    cancelled.request_stop();
    const Context done(cancelled.get_token());
    const Context running;
    const MaybeError daemonErr = Error::text("stream reset");
    // The rows follow the order of precedence. Cancellation hides even a stream error, and a
    // stream error is passed on unchanged whatever the count. On a clean close the count decides:
    // zero asks the user to check, one takes the singular, and more take the plural.
    struct Case {
        const char* name;
        const Context* ctx;
        MaybeError err;
        int count;
        std::string live;     // liveStreamEnd with "audio stream", "window"
        std::string spectrum; // spectrumEnd with "waterfall"
    } cases[] = {
        {"cancelled", &done, daemonErr, 0, "", ""},
        {"stream error", &running, daemonErr, 5, "stream reset", "stream reset"},
        {"nothing arrived", &running, std::nullopt, 0,
         "the audio stream ended before a window could be drawn. Check the channel is still running with: "
         "corv state",
         "the waterfall stream ended before it sent a row. Check the radio is still capturing with: corv "
         "state"},
        {"one", &running, std::nullopt, 1,
         "the daemon ended the audio stream after 1 window: the channel it read was changed, stopped or "
         "destroyed. "
         "Check it with: corv state, then run the command again",
         ""},
        {"twelve", &running, std::nullopt, 12,
         "the daemon ended the audio stream after 12 windows: the channel it read was changed, stopped or "
         "destroyed. Check it with: corv state, then run the command again",
         ""},
    };
    for (const auto& c : cases) {
        const MaybeError live = cli::liveStreamEnd(*c.ctx, c.err, c.count, "audio stream", "window");
        EXPECT_EQ(live ? live->message() : "", c.live) << c.name;
        // A spectrum that sent at least one row may end cleanly without an error, while the live
        // stream reports its ending at the same count.
        const MaybeError band = cli::spectrumEnd(*c.ctx, "waterfall", c.err, c.count);
        EXPECT_EQ(band ? band->message() : "", c.spectrum) << c.name;
    }
}

} // namespace

// The row decoder's own thread between a frame stream and its reader: every way the rows end
// cancels the frames first and then runs the end once.
#include "CorvaneClient/Link/BulkDecode.hpp"
#include "PayloadBytes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace v1 = corvane::v1;
using corvane::app::BulkDecode;
using corvane::app::ClientStream;
using corvane::app::CorvaneError;
using corvane::app::FFTRow;
using corvane::app::StreamBuffer;
using corvane::app::testing::payloadBytes;
using corvane::app::testing::payloadFloats;
using namespace std::chrono_literals;

// Frames a test hands in by hand, with how often the stream over them was cancelled.
struct HandFrames {
    // Shared with the streams made over it, so a test can still push, finish or ask ended() after
    // the decoder has destroyed its stream.
    std::shared_ptr<StreamBuffer<v1::Frame>> buffer = std::make_shared<StreamBuffer<v1::Frame>>(0);
    // Atomic because the cancel may run on the decoder's thread. The callback holds its own copy
    // of the pointer, so the counter outlives this struct if it must.
    std::shared_ptr<std::atomic<int>> cancels = std::make_shared<std::atomic<int>>(0);

    std::unique_ptr<ClientStream<v1::Frame>> stream() const {
        return std::make_unique<ClientStream<v1::Frame>>(buffer, [c = cancels] { ++*c; });
    }
    void push(std::uint64_t seq, std::string payload) const {
        v1::Frame frame;
        frame.set_seq(seq);
        frame.set_payload(std::move(payload));
        buffer->push(std::move(frame));
    }
};

// Asks first and sleeps 5 ms between tries. After 10 s it returns false, so a thread that never
// gets there fails the caller's ASSERT instead of hanging the run.
bool pollUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Every row the stream holds until it ends, by seq.
std::vector<std::uint64_t> drainRows(StreamBuffer<FFTRow>& rows,
                                     std::vector<std::vector<float>>* levels = nullptr) {
    std::vector<std::uint64_t> seqs;
    FFTRow row;
    // A pop that times out ends the loop just as the stream's end does, so callers compare the
    // returned seqs to notice a missing row.
    while (rows.pop(row, {}, 10s) == StreamBuffer<FFTRow>::Pop::item) {
        seqs.push_back(row.seq);
        if (levels) {
            levels->push_back(row.levelsDB);
        }
    }
    return seqs;
}

// Four ways to end, two from the frame side and two from the reader's, go through the same checks.
// Only a failure of the frames leaves an error on the rows.
TEST(FftRowsTest, EachEndOfTheRowsCancelsTheFramesAndRunsTheEndOnce) {
    struct Case {
        const char* name;
        // Ends the rows after frames 1 and 2 went in.
        std::function<void(const HandFrames&, std::unique_ptr<ClientStream<FFTRow>>&)> end;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"the frames end", [](const HandFrames& f, auto&) { f.buffer->finish(std::nullopt); }, std::nullopt},
        {"the frames fail",
         [](const HandFrames& f, auto&) {
             f.buffer->finish(CorvaneError(CorvaneError::unavailable, "Socket closed"));
         },
         "Socket closed"},
        {"the reader cancels", [](const HandFrames&, auto& rows) { rows->cancel(); }, std::nullopt},
        {"the reader drops the rows", [](const HandFrames&, auto& rows) { rows.reset(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandFrames frames;
        auto ends = std::make_shared<std::atomic<int>>(0);
        // How often the frames had been cancelled when the end ran: once, before it.
        auto cancelsAtEnd = std::make_shared<std::atomic<int>>(-1);
        auto rows =
            BulkDecode::fftRows(frames.stream(), v1::DB_U8, 8, [ends, cancelsAtEnd, c = frames.cancels] {
                // Stored before ends is raised: the test waits for ends, so by then this value is
                // in place.
                cancelsAtEnd->store(c->load());
                ++*ends;
            });
        // In DB_U8 a byte is half a decibel above -120: 0 gives -120, 255 gives 127.5 - 120 = 7.5
        // and 240 gives 0.
        frames.push(1, payloadBytes({0, 255}));
        frames.push(2, payloadBytes({240}));
        // Both rows must be decoded before the end is triggered, or a cancel could overtake a
        // frame and the rows drained below would vary.
        ASSERT_TRUE(pollUntil([&] { return rows->buffer().size() == 2; }));
        // Held separately because one case destroys rows, and the buffer's end and error are still
        // checked after that.
        const std::shared_ptr<StreamBuffer<FFTRow>> buffer = rows->sharedBuffer();
        c.end(frames, rows);
        ASSERT_TRUE(pollUntil([&] { return ends->load() == 1; }));
        EXPECT_TRUE(frames.buffer->ended());
        EXPECT_EQ(cancelsAtEnd->load(), 1);
        // Rows decoded before the end stay readable, also after a cancel. The case that dropped
        // its rows has no reader left and skips this.
        if (rows) {
            std::vector<std::vector<float>> levels;
            EXPECT_EQ(drainRows(*buffer, &levels), (std::vector<std::uint64_t>{1, 2}));
            EXPECT_EQ(levels, (std::vector<std::vector<float>>{{-120.0f, 7.5f}, {0.0f}}));
            // Destroying rows that have already ended must not cancel or run the end again; the
            // two counts below would show 2.
            rows.reset();
        }
        EXPECT_TRUE(buffer->ended());
        EXPECT_EQ(buffer->error() ? std::optional(buffer->error()->message()) : std::nullopt, c.error);
        EXPECT_EQ(ends->load(), 1);
        EXPECT_EQ(frames.cancels->load(), 1);
    }
}

// With room for two rows, the third pushes out row 1, counted as one eviction. The two stray bytes
// after the float of frame 2 are ignored, and an empty payload gives a row without levels.
TEST(FftRowsTest, RowsDecodeInTheGivenFormatAndASlowReaderGetsTheNewest) {
    HandFrames frames;
    auto rows = BulkDecode::fftRows(frames.stream(), v1::DB_F32, 2, nullptr);
    frames.push(1, payloadFloats({-1.0f}));
    frames.push(2, payloadFloats({-2.0f}) + "xy");
    frames.push(3, "");
    frames.buffer->finish(std::nullopt);
    // Waiting for the end before the first pop makes the eviction certain: a reader that started
    // earlier could still have taken row 1.
    ASSERT_TRUE(pollUntil([&] { return rows->buffer().ended(); }));
    std::vector<std::vector<float>> levels;
    EXPECT_EQ(drainRows(rows->buffer(), &levels), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(levels, (std::vector<std::vector<float>>{{-2.0f}, {}}));
    EXPECT_EQ(rows->buffer().evicted(), 1u);
}

} // namespace

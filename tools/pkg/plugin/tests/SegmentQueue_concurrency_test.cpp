// The segmented runtime's queue while the engine is busy: the reader never waits on it, and the
// oldest waiting over gives way.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/plugin/PipeReader.hpp"
#include "pkg/plugin/PipeWriter.hpp"
#include "pkg/plugin/Runtime.hpp"

namespace corvane::tools::plugin {
namespace {

// Holds the first over until released; every over's first sample is its number.
class BlockingDecoder : public SegmentDecoder {
public:
    void segment(OverSamples samples, const v1::SampleTime*, const RecordSink& sink) override {
        const int n = static_cast<int>(samples.at(0));
        // Only the first over blocks, so the rest pass straight through once it has been let go.
        if (n == 1) {
            std::unique_lock lock(mu_);
            entered_ = true;
            // One condition variable serves both flags. The test waits for entered_ and the engine
            // for released_, each with its own predicate, so a wakeup meant for the other side
            // does no harm.
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        }
        v1::DecodeRecord r;
        (*r.mutable_fields())["over"].set_integer(n);
        sink(r);
    }
    // Returns once over 1 has left the queue and is held in the decoder; from then on, whatever is
    // written has to wait in the queue.
    void waitEntered() {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mu_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

// Sends over n as one start frame with the single sample n and an empty end frame. The flush at
// the end matters: the test goes on to wait for effects of these frames.
void writeOver(PipeWriter& w, int n) {
    v1::Frame start;
    const float value = static_cast<float>(n);
    std::string payload(4, '\0');
    std::memcpy(payload.data(), &value, 4);
    start.set_payload(payload);
    start.set_segment(v1::SEGMENT_START);
    start.mutable_time()->set_sample_index(static_cast<std::uint64_t>(n) * 100);
    v1::Frame end;
    end.set_segment(v1::SEGMENT_END);
    ASSERT_EQ(w.write(start), "");
    ASSERT_EQ(w.write(end), "");
    ASSERT_EQ(w.flush(), "");
}

TEST(SegmentQueue, TheEndOfOverTenDropsOverTwoWhileTheEngineIsBusy) {
    int in[2], out[2], err[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    ::unsetenv("CORVANE_KEY_ON_STDIN");
    // The factory hands ownership to the runtime, and the test keeps the bare pointer to steer the
    // decoder. Over 1 stays blocked until release, so the run cannot finish before then.
    auto* decoder = new BlockingDecoder;
    std::string error;
    // The run needs its own thread, as the test feeds the input and reads the log meanwhile.
    // Closing the write ends afterwards is what lets the read loops below reach their end.
    std::thread run([&] {
        error = runSegmentedStreams({in[0], out[1], err[1]}, [&](std::uint32_t, const v1::SetCredentialRequest*) {
            return std::unique_ptr<SegmentDecoder>(decoder);
        });
        ::close(out[1]);
        ::close(err[1]);
    });
    PipeWriter w(in[1]);
    v1::StreamDescriptor d;
    d.set_kind(v1::AUDIO);
    d.mutable_audio()->set_sample_rate(8000);
    ASSERT_EQ(w.write(d), "");
    writeOver(w, 1);
    decoder->waitEntered();
    // Overs 2 to 9 fill the eight waiting places. Over 10 is one too many, so the oldest waiting,
    // over 2, is dropped; over 1 is already with the decoder and is not counted.
    for (int n = 2; n <= 10; ++n) {
        writeOver(w, n);
    }
    ::close(in[1]);
    // The reader logs the drop once over 10 is queued behind eight others; only then may the
    // engine go on.
    std::string logged;
    const std::string dropLine = "plugin: dropped segment 2: the engine is behind\n";
    char buf[256];
    // One read may bring only part of the line, so the text is gathered until the whole line is
    // there. A read of 0 would mean that the run ended without logging it.
    while (logged.find(dropLine) == std::string::npos) {
        const ssize_t n = ::read(err[0], buf, sizeof buf);
        ASSERT_GT(n, 0) << logged;
        logged.append(buf, static_cast<std::size_t>(n));
    }
    decoder->release();
    PipeReader reader(out[0], PipeWriter::kMaxMessageBytes);
    std::vector<int> overs;
    for (std::string body; reader.next(body) == PipeReader::Result::message;) {
        v1::DecodeRecord r;
        r.ParseFromString(body);
        overs.push_back(static_cast<int>(r.fields().at("over").integer()));
    }
    // The join comes before error is looked at, because the other thread writes that string.
    run.join();
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) {
        logged.append(buf, static_cast<std::size_t>(n));
    }
    ::close(in[0]);
    ::close(out[0]);
    ::close(err[0]);
    EXPECT_EQ(error, "");
    EXPECT_EQ(overs, (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The whole log is compared, so a second dropped over or any other line would fail the test.
    EXPECT_EQ(logged, dropLine);
}

} // namespace
} // namespace corvane::tools::plugin

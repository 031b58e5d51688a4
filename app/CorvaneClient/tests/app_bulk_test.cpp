/*
 * Checks how bulk stream data becomes levels, samples and rows, and how streams are opened and
 * released over a real socket to a fake daemon. The decoding tests hand bytes straight to
 * BulkDecode. The others open a DaemonConnection, subscribe, pop from the stream's buffer and then
 * read the fake's log of calls, which is the evidence for what was sent and how often. A stream
 * opened at the daemon has to be released by an Unsubscribe, whether the reader leaves, the stream
 * ends or a thread cannot start.
 */
#include "CorvaneClient/Display/WaterfallBuffer.hpp"
#include "CorvaneClient/Link/BulkDecode.hpp"
#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "FakeDaemon.hpp"
#include "PayloadBytes.hpp"
#include "ThreadRefusals.hpp"
#include "common/DBU8.hpp"
#include "pkg/corvane/Payload.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace v1 = corvane::v1;
using corvane::app::BulkDecode;
using corvane::app::ClientIdentity;
using corvane::app::CorvaneError;
using corvane::app::DaemonConnection;
using corvane::app::StreamBuffer;
using corvane::app::testing::payloadBytes;
using corvane::app::testing::payloadFloats;
using corvane::tools::testing::FakeDaemon;
using namespace std::chrono_literals;

// Frames are decoded leniently: no payload length or format value is an error, and bytes that do
// not fill a value are dropped.
TEST(BulkDecodeTest, FftLevels) {
    struct Case {
        const char* name;
        std::string payload;
        v1::FftBinFormat format;
        std::vector<float> expected;
    };
    // A DB_U8 code is half a decibel counted from -120, so 240 gives 240 / 2 - 120 = 0 and 255
    // gives 7.5. For floats, 7 bytes give one value and 2 bytes none. Any format other than DB_U8
    // in the table, even the undefined 77, reads as floats.
    const std::vector<Case> cases = {
        {"DB_U8 codes", payloadBytes({0, 1, 240, 255}), v1::DB_U8, {-120.0f, -119.5f, 0.0f, 7.5f}},
        {"empty payload", "", v1::DB_U8, {}},
        {"DB_F32", payloadFloats({-50.5f, 3.0f}), v1::DB_F32, {-50.5f, 3.0f}},
        {"DB_F32 with 3 extra bytes", payloadFloats({1.0f}) + "abc", v1::DB_F32, {1.0f}},
        {"fewer than 4 bytes", "ab", v1::DB_F32, {}},
        {"unspecified reads floats", payloadFloats({2.0f}), v1::FFT_BIN_FORMAT_UNSPECIFIED, {2.0f}},
        {"outside the enumeration reads floats",
         payloadFloats({4.0f}),
         static_cast<v1::FftBinFormat>(77),
         {4.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BulkDecode::fftLevels(c.payload, c.format), c.expected);
    }
    // NaN is not equal to itself, so it cannot go in the table above, where whole vectors are
    // compared; it is tested by its class instead.
    const auto nan = BulkDecode::f32(payloadFloats({std::nanf(""), INFINITY}));
    ASSERT_EQ(nan.size(), 2u);
    EXPECT_TRUE(std::isnan(nan[0]));
    EXPECT_TRUE(std::isinf(nan[1]));
}

TEST(BulkDecodeTest, DBU8CodesDecodeToTheirLevelsAndEncodeBack) {
    // The level is code / scale - offset, and step is 1 / scale. All levels are multiples of 0.5,
    // which a float holds exactly, so the comparisons need no tolerance.
    EXPECT_EQ(corvane::common::DBU8::offset, 120.0f);
    EXPECT_EQ(corvane::common::DBU8::scale, 2.0f);
    EXPECT_EQ(corvane::common::DBU8::step, 0.5f);
    struct Case {
        unsigned code;
        float dB;
    };
    for (const Case c :
         {Case{0, -120.0f}, Case{1, -119.5f}, Case{2, -119.0f}, Case{39, -100.5f}, Case{200, -20.0f},
          Case{239, -0.5f}, Case{240, 0.0f}, Case{241, 0.5f}, Case{254, 7.0f}, Case{255, 7.5f}}) {
        SCOPED_TRACE(c.code);
        const std::string payload = payloadBytes({c.code});
        // The app and the tools each have a decoder; both have to give the same level for a code,
        // or one signal would show different levels in the two.
        EXPECT_EQ(BulkDecode::fftLevels(payload, v1::DB_U8), std::vector<float>{c.dB});
        EXPECT_EQ(corvane::tools::DecodeFFTBins(payload, v1::DB_U8), std::vector<float>{c.dB});
    }
    // Every code through the decoder and the app's encoder (the waterfall's bytes) comes back.
    for (unsigned code = 0; code < 256; ++code) {
        const auto levels = BulkDecode::fftLevels(payloadBytes({code}), v1::DB_U8);
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_EQ(corvane::app::WaterfallBuffer::byteOf(levels[0]), code) << code;
    }
}

TEST(BulkDecodeTest, Audio) {
    struct Case {
        const char* name;
        std::string payload;
        v1::AudioSampleFormat format;
        std::vector<float> expected;
    };
    // Samples are little-endian and divided by 32768: 00 80 is -32768 and gives -1.0, FF 7F is
    // 32767 and stays just below 1.0, and 00 C0 is -16384 and gives -0.5. An unspecified format
    // means S16 here, whereas for FFT bins it means floats.
    const std::vector<Case> cases = {
        {"S16 extremes", payloadBytes({0x00, 0x80, 0xFF, 0x7F}), v1::S16, {-1.0f, 32767.0f / 32768.0f}},
        {"S16 odd byte ignored", payloadBytes({0x00, 0x40, 0x01}), v1::S16, {0.5f}},
        {"unspecified is S16", payloadBytes({0x00, 0xC0}), v1::AUDIO_SAMPLE_FORMAT_UNSPECIFIED, {-0.5f}},
        {"F32", payloadFloats({0.25f}), v1::F32, {0.25f}},
        {"empty S16", "", v1::S16, {}},
        {"empty F32", "", v1::F32, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BulkDecode::audio(c.payload, c.format), c.expected);
    }
}

TEST(BulkDecodeTest, RowsCarryTheFramesSeqTimeAndGap) {
    // A frame without a time reads as an empty capture id and sample 0, the protobuf defaults. A
    // missing gap stays distinguishable, as an empty optional, so a row is never taken for one
    // that follows a gap from 0 to 0.
    v1::Frame bare;
    bare.set_seq(4);
    bare.set_payload(payloadBytes({240}));
    const auto row = BulkDecode::row(bare, v1::DB_U8);
    EXPECT_EQ(row.seq, 4u);
    EXPECT_EQ(row.time.capture_id(), "");
    EXPECT_EQ(row.time.sample_index(), 0u);
    EXPECT_FALSE(row.gap.has_value());
    EXPECT_EQ(row.levelsDB, std::vector<float>{0.0f});

    v1::Frame marked = bare;
    marked.mutable_time()->set_capture_id("cap_1");
    marked.mutable_time()->set_sample_index(4096);
    marked.mutable_gap()->set_from_sample(100);
    marked.mutable_gap()->set_to_sample(200);
    const auto gapped = BulkDecode::row(marked, v1::DB_U8);
    EXPECT_EQ(gapped.time.capture_id(), "cap_1");
    ASSERT_TRUE(gapped.gap.has_value());
    EXPECT_EQ(gapped.gap->to_sample(), 200u);
}

// Waits in real time for the fake to log this many calls of a method.
bool awaitCalls(const FakeDaemon& d, const std::string& method, std::size_t n) {
    for (int i = 0; i < 1000; ++i) {
        if (d.calls(method).size() >= n) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(FftFeedTest, RowsDecodeByTheAnsweredFormatAndTheStreamIsReleasedOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        v1::FftBinFormat asked;
        std::size_t expectedLevels;
    };
    // The fake's frames carry the two bytes 00 01.
    const std::vector<Case> cases = {
        {"DB_U8 answered for DB_F32", {"--fft-format", "1"}, v1::DB_F32, 2},
        {"DB_F32 answered for DB_U8", {"--fft-format", "2"}, v1::DB_U8, 0},
        {"as asked", {}, v1::DB_U8, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemon daemon(c.args);
        auto conn = DaemonConnection::open(daemon.socketPath(), ClientIdentity::app());
        {
            // The feed lives only in this inner block, so it is destroyed while the connection is
            // still open and can carry the Unsubscribe.
            auto feed = conn->fft("cap_1", 2048, 30, c.asked, v1::ROW_SNAPSHOT, v1::GAP_MARKED, 8);
            EXPECT_EQ(feed.descriptor.stream_id(), "str_1");
            corvane::app::FFTRow row;
            ASSERT_EQ(feed.rows->buffer().pop(row, {}, 10s),
                      corvane::app::StreamBuffer<corvane::app::FFTRow>::Pop::item);
            EXPECT_EQ(row.levelsDB.size(), c.expectedLevels);
            if (c.expectedLevels == 2) {
                EXPECT_EQ(row.levelsDB, (std::vector<float>{-120.0f, -119.5f}));
            }
        }
        // The reader is gone: exactly one Unsubscribe for the stream.
        ASSERT_TRUE(awaitCalls(daemon, "Unsubscribe", 1));
        // awaitCalls returns at the first Unsubscribe; this pause gives a wrong second one time to
        // arrive before the count is taken.
        std::this_thread::sleep_for(200ms);
        const auto unsubscribes = daemon.calls("Unsubscribe");
        ASSERT_EQ(unsubscribes.size(), 1u);
        EXPECT_NE(unsubscribes[0].json.find("\"stream_id\": \"str_1\""), std::string::npos);
        // Neither a transport nor a start position is sent.
        const auto subscribes = daemon.calls("Subscribe");
        ASSERT_EQ(subscribes.size(), 1u);
        // The fake logs unset fields with their default values, so 0 and false here mean that the
        // request left them out.
        EXPECT_NE(subscribes[0].json.find("\"transport\": 0"), std::string::npos) << subscribes[0].json;
        EXPECT_NE(subscribes[0].json.find("\"live\": false"), std::string::npos) << subscribes[0].json;
    }
}

TEST(FftFeedTest, ADaemonSideEndAlsoReleasesTheStream) {
    FakeDaemon daemon({"--stream-frames", "3"});
    auto conn = DaemonConnection::open(daemon.socketPath(), ClientIdentity::app());
    auto feed = conn->fft("cap_1", 64, 10, v1::DB_U8, v1::ROW_SNAPSHOT, v1::LATEST_WINS, 2);
    // The feed is still held here, so this Unsubscribe can only come from the stream's own end.
    // Waiting for it also means that all three frames have passed before the first pop; with
    // LATEST_WINS and room for 2, row 1 has been pushed out.
    ASSERT_TRUE(awaitCalls(daemon, "Unsubscribe", 1));
    // With buffer 2 the reader, arriving late, finds the two newest rows only, then a normal end.
    std::vector<std::uint64_t> seqs;
    corvane::app::FFTRow row;
    while (feed.rows->buffer().pop(row, {}, 10s) ==
           corvane::app::StreamBuffer<corvane::app::FFTRow>::Pop::item) {
        seqs.push_back(row.seq);
    }
    EXPECT_EQ(seqs, (std::vector<std::uint64_t>{2, 3}));
    // An end by the daemon is not a failure: the buffered rows are still delivered, and no error
    // is left behind.
    EXPECT_FALSE(feed.rows->buffer().error().has_value());
}

// The least request these tests need; sharing it keeps the subscribe cases alike.
v1::SubscribeRequest fftRequest() {
    v1::SubscribeRequest request;
    request.set_capture_id("cap_1");
    request.set_kind(v1::FFT);
    request.mutable_fft()->set_bins(64);
    request.mutable_fft()->set_bin_format(v1::DB_U8);
    return request;
}

// Opening a feed starts the frame pump (a subscription's only thread), then the row decoder. Whichever
// cannot start, at the thread limit or out of memory for the thread's state, the call releases the
// stream the daemon opened before it fails, asking for no thread to do so, and says which it was.
TEST(FftFeedTest, AThreadThatCannotStartReleasesTheStreamAndFails) {
    const auto& refusals = corvane::testing::threadRefusals();
    struct Opening {
        // decodes tells whether the call starts a row decoder after the frame pump; a plain
        // subscription hands out raw frames and does not.
        const char* name;
        std::function<void(DaemonConnection&)> open;
        bool decodes;
    };
    const std::vector<Opening> openings = {
        {"a subscription", [](DaemonConnection& c) { (void)c.subscribe(fftRequest(), 2); }, false},
        {"a capture's feed",
         [](DaemonConnection& c) {
             (void)c.fft("cap_1", 64, 10, v1::DB_U8, v1::ROW_SNAPSHOT, v1::LATEST_WINS, 2);
         },
         true},
        {"a channel's feed",
         [](DaemonConnection& c) {
             (void)c.fft("chn_1", v1::TAP_DEMOD, 64, 10, v1::DB_F32, v1::LATEST_WINS, 2);
         },
         true},
    };
    struct Start {
        const char* name;
        int refusedFrom; // the seam's first call that fails, and every one after it
        const char* failure;
    };
    // The number is the thread's place in the starting order: 1 refuses the pump, 2 lets the pump
    // start and refuses the decoder. The failure text is only a prefix, to which the system's own
    // reason is added.
    const std::vector<Start> starts = {
        {"the frame pump", 1, "the thread that reads the stream's frames could not start: "},
        {"the row decoder", 2, "the thread that decodes the stream's rows could not start: "},
    };
    for (const auto& refusal : refusals) {
        for (const auto& opening : openings) {
            for (const auto& start : starts) {
                // A plain subscription never asks for a second thread, so refusing one would make
                // nothing fail.
                if (start.refusedFrom > 1 && !opening.decodes) {
                    continue;
                }
                SCOPED_TRACE(std::string(opening.name) + ", " + start.name + " refused " + refusal.name);
                FakeDaemon daemon;
                auto conn = DaemonConnection::open(daemon.socketPath(), ClientIdentity::app());
                std::atomic<int> calls{0};
                conn->startThreadsWith([&](std::function<void(std::stop_token)> entry) -> std::jthread {
                    // The count rises before the comparison, so with refusedFrom 2 the first
                    // request sees 1 < 2 and gets a real thread, and the second sees 2 < 2 and is
                    // refused.
                    if (++calls < start.refusedFrom) {
                        return std::jthread(std::move(entry));
                    }
                    refusal.refuse();
                    return {};
                });
                try {
                    opening.open(*conn);
                    ADD_FAILURE() << "opened without " << start.name;
                } catch (const CorvaneError& e) {
                    // The failure reaches the caller as a CorvaneError, not as the exception the
                    // thread start raised, so callers have one type to catch.
                    EXPECT_EQ(e.code(), CorvaneError::unknown);
                    EXPECT_EQ(e.message(), start.failure + refusal.what);
                }
                // Counted when the call has returned: the Unsubscribe is already at the daemon, and
                // the seam was asked for nothing after the refused start.
                EXPECT_EQ(daemon.calls("Subscribe").size(), 1u);
                const auto unsubscribes = daemon.calls("Unsubscribe");
                EXPECT_EQ(unsubscribes.size(), 1u);
                if (!unsubscribes.empty()) {
                    EXPECT_NE(unsubscribes[0].json.find("\"stream_id\": \"str_1\""), std::string::npos);
                }
                // An equal count means the release asked for no thread of its own, which could
                // have been refused as well.
                EXPECT_EQ(calls.load(), start.refusedFrom);
                // Without a pump nothing reads frames, so Stream was never called. With the pump
                // running, that call may or may not have been made by now, so it is not checked.
                if (start.refusedFrom == 1) {
                    EXPECT_TRUE(daemon.calls("Stream").empty());
                }
            }
        }
    }
}

TEST(BulkSubscriptionTest, UnsubscribeEndsTheStreamOnTheConnectionThatOpenedIt) {
    FakeDaemon daemon;
    auto conn = DaemonConnection::open(daemon.socketPath(), ClientIdentity::app());
    auto subscription = conn->subscribe(fftRequest(), 4);
    EXPECT_EQ(subscription.descriptor.stream_id(), "str_1");
    // The subscription holds only a weak reference, so it does not keep the connection alive.
    EXPECT_EQ(subscription.connection.lock(), conn);
    v1::Frame frame;
    ASSERT_EQ(subscription.frames->buffer().pop(frame, {}, 10s), StreamBuffer<v1::Frame>::Pop::item);
    EXPECT_EQ(frame.payload(), payloadBytes({0, 1}));
    subscription.unsubscribe();
    // The daemon ends the stream it released: the frames end, without a failure.
    while (subscription.frames->buffer().pop(frame, {}, 10s) == StreamBuffer<v1::Frame>::Pop::item) {
    }
    EXPECT_TRUE(subscription.frames->buffer().finished());
    EXPECT_FALSE(subscription.frames->buffer().error().has_value());
    const auto unsubscribes = daemon.calls("Unsubscribe");
    ASSERT_EQ(unsubscribes.size(), 1u);
    EXPECT_NE(unsubscribes[0].json.find("\"stream_id\": \"str_1\""), std::string::npos);

    // With the connection gone there is nothing to send on: the daemon's next Unsubscribe is the one
    // a second connection sends, and waits for, after it.
    conn.reset();
    // An expired reference shows that neither the subscription nor its reader holds the
    // connection. The unsubscribe that follows therefore has to do nothing and must not fail.
    EXPECT_TRUE(subscription.connection.expired());
    subscription.unsubscribe();
    // That nothing was sent cannot be awaited directly. This call returns only after the daemon
    // has answered it, so a stray earlier Unsubscribe would show in the log; with none,
    // "str_later" is the second and last entry.
    auto other = DaemonConnection::open(daemon.socketPath(), ClientIdentity::app());
    v1::StreamRef later;
    later.set_stream_id("str_later");
    (void)other->call(other->bulk(), &v1::Bulk::Stub::Unsubscribe, later);
    const auto after = daemon.calls("Unsubscribe");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[1].json.find("\"stream_id\": \"str_later\""), std::string::npos) << after[1].json;
}

// With no thread to spare for it, at the thread limit or out of memory for the thread's state, an
// Unsubscribe is sent by its caller before the call returns.
TEST(BulkSubscriptionTest, AnUnsubscribeWithNoThreadToSpareIsSentByItsCaller) {
    const auto& refusals = corvane::testing::threadRefusals();
    FakeDaemon daemon;
    auto conn = DaemonConnection::open(daemon.socketPath(), ClientIdentity::app());
    // The seam is installed once and reads this pointer at each call, so the loop can switch the
    // kind of refusal on one connection. It has to be set before the first unsubscribe, as the
    // seam dereferences it.
    const corvane::testing::ThreadRefusal* refusing = nullptr;
    int starts = 0;
    conn->startThreadsWith([&refusing, &starts](std::function<void(std::stop_token)>) -> std::jthread {
        ++starts;
        refusing->refuse();
        return {};
    });
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE(refusals[i].name);
        refusing = &refusals[i];
        const std::string streamId = "str_" + std::to_string(i + 1);
        // A failed thread start must not reach the caller, since the request can still be sent
        // without one.
        EXPECT_NO_THROW(conn->unsubscribe(streamId));
        // Each send asked the seam for its thread. One sent on a thread started past the seam can
        // still reach the daemon before its calls are read below: the daemon's count alone shows
        // nothing about who sent it.
        EXPECT_EQ(starts, static_cast<int>(i + 1));
        // Read at once, without awaitCalls: the call must have reached the daemon by the time
        // unsubscribe returns. The log grows over the loop, so entry i belongs to this round.
        const auto unsubscribes = daemon.calls("Unsubscribe");
        ASSERT_EQ(unsubscribes.size(), i + 1);
        EXPECT_NE(unsubscribes[i].json.find("\"stream_id\": \"" + streamId + "\""), std::string::npos)
            << unsubscribes[i].json;
    }
}

TEST(BulkSubscriptionTest, SubscribeHasNoDeadlineButAStopOrACloseEndsIt) {
    {
        FakeDaemon daemon;
        auto conn = DaemonConnection::open(daemon.socketPath(), ClientIdentity::app());
        (void)conn->subscribe(fftRequest(), 1);
        (void)conn->fft("cap_1", 64, 10, v1::DB_U8, v1::ROW_SNAPSHOT, v1::LATEST_WINS, 1);
        const auto subscribes = daemon.calls("Subscribe");
        ASSERT_EQ(subscribes.size(), 2u);
        // A null deadline means the client set no time limit, so a slow answer to Subscribe is
        // waited for until something cancels it.
        for (const auto& call : subscribes) {
            EXPECT_NE(call.json.find("\"deadline\": null"), std::string::npos) << call.json;
        }
    }
    // open blocks in the call under test, and end is what has to break it off: a stop request or
    // the closing of the whole connection.
    struct Case {
        const char* name;
        std::function<void(std::stop_token, DaemonConnection&)> open;
        std::function<void(std::stop_source&, DaemonConnection&)> end;
    };
    const std::vector<Case> cases = {
        {"subscribe, stopped",
         [](std::stop_token stop, DaemonConnection& c) { (void)c.subscribe(fftRequest(), 1, stop); },
         [](std::stop_source& stop, DaemonConnection&) { stop.request_stop(); }},
        {"a capture's fft, stopped",
         [](std::stop_token stop, DaemonConnection& c) {
             (void)c.fft("cap_1", 64, 10, v1::DB_U8, v1::ROW_SNAPSHOT, v1::LATEST_WINS, 1, stop);
         },
         [](std::stop_source& stop, DaemonConnection&) { stop.request_stop(); }},
        {"a channel's fft, stopped",
         [](std::stop_token stop, DaemonConnection& c) {
             (void)c.fft("chn_1", v1::TAP_DEMOD, 64, 10, v1::DB_F32, v1::LATEST_WINS, 1, stop);
         },
         [](std::stop_source& stop, DaemonConnection&) { stop.request_stop(); }},
        {"subscribe, connection closed",
         [](std::stop_token stop, DaemonConnection& c) { (void)c.subscribe(fftRequest(), 1, stop); },
         [](std::stop_source&, DaemonConnection& c) { c.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake receives Subscribe but does not answer it, so the call is surely still waiting
        // when it is ended.
        FakeDaemon daemon({"--subscribe", "hang"});
        auto conn = DaemonConnection::open(daemon.socketPath(), ClientIdentity::app());
        std::stop_source stop;
        // The blocking call gets its own thread. The future is declared after conn and stop, so on
        // an early return its destructor waits for that thread before either of them is destroyed.
        auto ended = std::async(std::launch::async, [&]() -> std::optional<CorvaneError> {
            try {
                c.open(stop.get_token(), *conn);
            } catch (const CorvaneError& e) {
                return e;
            }
            return std::nullopt;
        });
        // Ending only after the call has arrived tests the cancelling of a call in flight, not the
        // refusal of one that never left.
        ASSERT_TRUE(awaitCalls(daemon, "Subscribe", 1));
        c.end(stop, *conn);
        ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
        const auto failure = ended.get();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code(), CorvaneError::canceled) << failure->description();
        // A canceled Subscribe returned no stream, so no pump may have started reading one.
        EXPECT_TRUE(daemon.calls("Stream").empty());
    }
}

TEST(FftFeedTest, ARefusedSubscriptionLeavesNothingBehind) {
    corvane::tools::testing::TempDir dir;
    // open stands outside the try, so it has to succeed although nothing listens on the socket;
    // the missing daemon is reported by the first call that needs it.
    auto conn = DaemonConnection::open(dir.path() + "/none.sock", ClientIdentity::app());
    try {
        conn->fft("chn_1", v1::TAP_DEMOD, 1024, 20, v1::DB_F32, v1::LATEST_WINS, 2);
        FAIL() << "subscribed without a daemon";
    } catch (const corvane::app::CorvaneError& e) {
        EXPECT_TRUE(e.daemonUnreachable()) << e.description();
    }
}

} // namespace

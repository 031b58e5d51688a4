// Bulk.Subscribe: defaults, limits and refusals of every kind, against fake engines.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvaneServer/Bulk/Registry/SubscriptionDefaults.hpp"
#include "EngineCore/DSP/Demodulators/DemodulatorFactory.hpp"
#include "RegistryTestSupport.hpp"

namespace corvane::server {
namespace {

namespace v1 = corvane::v1;
using testing::captureRequest;
using testing::channelRequest;
using testing::errorOf;
using testing::RegistryFixture;

// Each case sends raw FFT parameters and compares the descriptor that subscribe returns, which
// holds the values the registry settled on and not those that were asked for.
TEST(Subscription, CaptureFFTDefaultsAndRounding) {
    struct Case {
        std::uint32_t bins;
        double rows;
        v1::FftAccumulation accumulation;
        v1::FftBinFormat format;
        std::uint32_t wantBins;
        double wantRows;
        v1::FftAccumulation wantAccumulation;
        v1::FftBinFormat wantFormat;
    };
    // Zero and unspecified take the defaults: 1024 bins, 10 rows, snapshot, DB_F32. Bins round up
    // to a power of two within 256 to 16384, so 3000 gives 4096, 40000 gives 16384 and 100 gives
    // 256. Rows stop at 30, so 100 gives 30. A negative rate counts as unset and gives 10, while
    // NaN ends at the upper limit of 30.
    const std::vector<Case> cases = {
        {0, 0, v1::FFT_ACCUMULATION_UNSPECIFIED, v1::FFT_BIN_FORMAT_UNSPECIFIED, 1024, 10, v1::ROW_SNAPSHOT,
         v1::DB_F32},
        {3000, 25, v1::ROW_MEAN, v1::DB_U8, 4096, 25, v1::ROW_MEAN, v1::DB_U8},
        {40000, 100, v1::ROW_MAX, v1::DB_F32, 16384, 30, v1::ROW_MAX, v1::DB_F32},
        {100, -3, v1::ROW_SNAPSHOT, v1::DB_F32, 256, 10, v1::ROW_SNAPSHOT, v1::DB_F32},
        {1024, std::nan(""), v1::ROW_SNAPSHOT, v1::DB_F32, 1024, 30, v1::ROW_SNAPSHOT, v1::DB_F32},
    };
    // A new fixture for each case, so that the stream count of one and the ladder's last policy
    // belong to this case alone.
    for (const Case& c : cases) {
        RegistryFixture f;
        v1::SubscribeRequest request = captureRequest(f.capture->id(), v1::FFT);
        request.set_policy(v1::GAP_MARKED);
        request.mutable_fft()->set_bins(c.bins);
        request.mutable_fft()->set_rows_per_second(c.rows);
        request.mutable_fft()->set_accumulation(c.accumulation);
        request.mutable_fft()->set_bin_format(c.format);
        const v1::StreamDescriptor d = f.registry->subscribe(request);
        SCOPED_TRACE(c.bins);
        EXPECT_EQ(d.fft().bins(), c.wantBins);
        EXPECT_DOUBLE_EQ(d.fft().rows_per_second(), c.wantRows);
        EXPECT_EQ(d.fft().accumulation(), c.wantAccumulation);
        EXPECT_EQ(d.fft().bin_format(), c.wantFormat);
        EXPECT_EQ(d.fft().looks_per_row(), 4U); // as the ladder answered
        EXPECT_EQ(d.fft().tap(), v1::TAP_AUDIO);
        // Centre and span are those of the fake capture: a capture FFT covers the full 2.4 MHz
        // around 100 MHz.
        EXPECT_EQ(d.center_hz(), 100'000'000U);
        EXPECT_EQ(d.span_hz(), 2'400'000U);
        EXPECT_TRUE(d.grpc());
        EXPECT_EQ(d.policy(), v1::GAP_MARKED);
        // The policy has to reach the engine as well as the answer; the descriptor alone would not
        // show that the ladder was told.
        EXPECT_EQ(f.capture->ladder.lastPolicy, engine::DeliveryPolicy::gapMarked);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(d.stream_id().rfind("strm_", 0), 0U);
        EXPECT_EQ(f.registry->streams().size(), 1U);
    }
}

// A channel FFT has tighter limits than a capture FFT and is fed by a sink on the channel, not by
// the capture's ladder.
TEST(Subscription, ChannelFFTIsTheAudioSpectrum) {
    struct Case {
        std::uint32_t bins;
        double rows;
        v1::AudioTap tap;
        std::uint32_t wantBins;
        double wantRows;
    };
    // The bins end at 4096 here, whether reached by rounding up 3000 or by cutting down 16384. The
    // rate is held within 0.1 to 20 rows per second, so 50 gives 20 and 0.01 gives 0.1. Zero still
    // means 1024 bins and 10 rows.
    const std::vector<Case> cases = {
        {0, 0, v1::TAP_AUDIO, 1024, 10},
        {3000, 50, v1::TAP_DEMOD, 4096, 20},
        {16384, 0.01, v1::TAP_AUDIO, 4096, 0.1},
    };
    for (const Case& c : cases) {
        RegistryFixture f;
        v1::SubscribeRequest request = channelRequest(f.channel->id(), v1::FFT);
        request.mutable_fft()->set_bins(c.bins);
        request.mutable_fft()->set_rows_per_second(c.rows);
        request.mutable_fft()->set_tap(c.tap);
        request.mutable_fft()->set_accumulation(v1::ROW_MAX); // accepted, not applied
        const v1::StreamDescriptor d = f.registry->subscribe(request);
        EXPECT_EQ(d.fft().bins(), c.wantBins);
        EXPECT_DOUBLE_EQ(d.fft().rows_per_second(), c.wantRows);
        EXPECT_EQ(d.fft().tap(), c.tap);
        EXPECT_EQ(d.fft().accumulation(), v1::ROW_SNAPSHOT);
        // One look per row, whereas a capture FFT repeats the count its ladder gives.
        EXPECT_EQ(d.fft().looks_per_row(), 1U);
        // Real audio at 48 kHz has a spectrum from 0 to 24 kHz, which is a span of 24,000 centred
        // on 12,000.
        EXPECT_EQ(d.center_hz(), 12'000U);
        EXPECT_EQ(d.span_hz(), 24'000U);
        ASSERT_EQ(f.channel->sinks().size(), 1U);
        // The tap in the request must also select the engine's tap on the sink, or the descriptor
        // would name one signal while the rows showed another.
        EXPECT_EQ(f.channel->sinks()[0]->tap(),
                  c.tap == v1::TAP_DEMOD ? engine::AudioTap::demod : engine::AudioTap::audio);
    }
}

TEST(Subscription, IQAudioAndPersistenceDefaults) {
    RegistryFixture f;
    // IQ asked for through a channel is the capture's IQ: the answer has the capture's rate of
    // 2,400,000 and the tap is counted on the capture.
    const v1::StreamDescriptor iq = f.registry->subscribe(channelRequest(f.channel->id(), v1::IQ));
    EXPECT_EQ(iq.iq().sample_rate(), 2'400'000U);
    EXPECT_EQ(iq.iq().format(), v1::CF32);
    EXPECT_EQ(f.capture->taps(), 1U);

    v1::SubscribeRequest audioRequest = channelRequest(f.channel->id(), v1::AUDIO);
    // An explicit rate is accepted because it equals what the channel produces; FailureTable shows
    // another rate being refused.
    audioRequest.mutable_audio()->set_sample_rate(48'000);
    audioRequest.mutable_audio()->set_full_scale_deviation_hz(1); // not read
    const v1::StreamDescriptor audio = f.registry->subscribe(audioRequest);
    EXPECT_EQ(audio.audio().sample_rate(), 48'000U);
    EXPECT_EQ(audio.audio().format(), v1::S16);
    EXPECT_EQ(audio.audio().tap(), v1::TAP_AUDIO);
    // The answer is worked out from the channel's mode and 12'500, then rounded to a whole number
    // of hertz. The 1 in the request has no effect on it.
    EXPECT_EQ(audio.audio().full_scale_deviation_hz(),
              std::llround(engine::DemodulatorFactory::fullScaleDeviationHz(engine::DemodMode::nfm, 12'500)));
    // No policy was set in the request, so this is the default.
    EXPECT_EQ(audio.policy(), v1::LATEST_WINS);

    v1::SubscribeRequest persistence = captureRequest(f.capture->id(), v1::PERSISTENCE);
    // The range has no default and must be above zero, so even a request that tests the defaults
    // has to set it.
    persistence.mutable_persistence()->set_range_db(60);
    persistence.mutable_persistence()->set_floor_db(-100);
    const v1::StreamDescriptor p = f.registry->subscribe(persistence);
    // Bins, levels, half-life and rate were left unset, so these four are the defaults; the floor
    // and range come back as sent.
    EXPECT_EQ(p.persistence().bins(), 256U);
    EXPECT_EQ(p.persistence().levels(), 32U);
    EXPECT_DOUBLE_EQ(p.persistence().half_life_seconds(), 20);
    EXPECT_DOUBLE_EQ(p.persistence().rows_per_second(), 2);
    EXPECT_DOUBLE_EQ(p.persistence().floor_db(), -100);
    EXPECT_DOUBLE_EQ(p.persistence().range_db(), 60);
    // The IQ, audio and persistence streams are open side by side in one registry.
    EXPECT_EQ(f.registry->streams().size(), 3U);
}

// Calls the defaults directly, without a registry, because the half-life in rows is not read from
// the descriptor in these tests.
TEST(Subscription, PersistenceRules) {
    struct Case {
        double halfLife, rows;
        std::uint32_t bins, levels;
        double wantHalfLife, wantRows;
        std::int64_t wantHalfLifeRows;
    };
    // The half-life is held within 0.1 to 3600 seconds and the rate within 0.1 to 30. Negative
    // values give the defaults of 20 and 2; NaN gives the default half-life but the highest rate.
    // The half-life in rows is the seconds times 30, whatever the emit rate: 0.1 gives 3, 3600
    // gives 108000 and 20 gives 600, even where only 2 rows per second are sent.
    const std::vector<Case> cases = {
        {0.01, 100, 16384, 64, 0.1, 30, 3},
        {7200, 0.01, 1000, 2, 3600, 0.1, 108000},
        {-1, -1, 0, 256, 20, 2, 600},
        {std::nan(""), std::nan(""), 4096, 256, 20, 30, 600},
    };
    for (const Case& c : cases) {
        v1::PersistenceParams params;
        // Any range above zero will do; without one the parameters would be refused before the
        // other rules applied.
        params.set_range_db(50);
        params.set_half_life_seconds(c.halfLife);
        params.set_rows_per_second(c.rows);
        params.set_bins(c.bins);
        params.set_levels(c.levels);
        const SubscriptionDefaults::Persistence p = SubscriptionDefaults::persistence(params);
        EXPECT_DOUBLE_EQ(p.halfLifeSeconds, c.wantHalfLife);
        EXPECT_DOUBLE_EQ(p.rowsPerSecond, c.wantRows);
        EXPECT_EQ(p.halfLifeRows, c.wantHalfLifeRows);
    }
    // The interval is the sample rate divided by the rows per second: 2,400,000 / 2 = 1,200,000
    // samples.
    EXPECT_EQ(SubscriptionDefaults::emitInterval(2'400'000, 2), 1'200'000U);
    // 1 / 30 would come to zero samples, so the interval is held at one or more.
    EXPECT_EQ(SubscriptionDefaults::emitInterval(1, 30), 1U);
    // Dividing 2^63 by 0.1 gives more than 64 bits can hold; the result is capped at 2^63 and does
    // not wrap.
    EXPECT_EQ(SubscriptionDefaults::emitInterval(std::uint64_t{1} << 63, 0.1), std::uint64_t{1} << 63);
}

TEST(Subscription, PolicyAndFormatNames) {
    // An unset policy is answered as LATEST_WINS, so a client sees the policy it really got.
    EXPECT_EQ(SubscriptionDefaults::policy(v1::DELIVERY_POLICY_UNSPECIFIED).wire, v1::LATEST_WINS);
    EXPECT_FALSE(SubscriptionDefaults::policy(v1::LATEST_WINS).gapMarked);
    EXPECT_TRUE(SubscriptionDefaults::policy(v1::GAP_MARKED).gapMarked);
    EXPECT_EQ(SubscriptionDefaults::policy(7).wire, 7); // repeated, delivered as latest wins
    EXPECT_FALSE(SubscriptionDefaults::policy(7).gapMarked);
    EXPECT_EQ(SubscriptionDefaults::sampleFormatName(v1::CS8), "cs8");
    EXPECT_EQ(SubscriptionDefaults::sampleFormatName(v1::CS16), "cs16");
    // A number outside the enum is printed with its value, the same form that FailureTable expects
    // in the refusal of format 17.
    EXPECT_EQ(SubscriptionDefaults::sampleFormatName(9), "UNRECOGNIZED(9)");
}

// Every refusal: code, message and target, and no stream or producer left behind.
TEST(Subscription, FailureTable) {
    // One fixture serves all the cases, so a stream, tap or sink left behind by any of them shows
    // up in the checks after the loop.
    RegistryFixture f;
    const std::string cap = f.capture->id().string();
    const std::string chan = f.channel->id().string();
    const std::string raw = f.rawChannel->id().string();
    const auto onCapture = [&](v1::StreamKind kind) { return captureRequest(f.capture->id(), kind); };
    const auto onChannel = [&](v1::StreamKind kind) { return channelRequest(f.channel->id(), kind); };
    struct Case {
        // The request is a function, so it is built only when its case runs, after SCOPED_TRACE
        // has named the case.
        std::string name;
        std::function<v1::SubscribeRequest()> request;
        // The target is compared exactly, and empty means that the error names no object. Bad
        // parameters of a capture FFT or of persistence carry none, while those of a channel FFT
        // name the channel.
        std::string code, message, target;
    };
    const std::string invalid = "INVALID_ARGUMENT";
    const std::vector<Case> cases = {
        {"non-live start",
         [&] {
             // The rest of this request is valid, so only the start position can be what is
             // refused.
             auto r = onCapture(v1::IQ);
             r.mutable_start()->set_at_host_time_ns(5);
             return r;
         },
         "UNIMPLEMENTED", "non-live stream start is not implemented in v0", ""},
        {"no source",
         [&] {
             v1::SubscribeRequest r;
             r.set_kind(v1::IQ);
             return r;
         },
         invalid, "source is required", ""},
        {"bad channel text",
         [&] {
             // Text that cannot be an ID is treated like an ID nobody has: not found, with the
             // text itself as the target, and not an invalid argument.
             v1::SubscribeRequest r;
             r.set_channel_id("chan_nope");
             r.set_kind(v1::AUDIO);
             return r;
         },
         "CHANNEL_NOT_FOUND", "no such channel", "chan_nope"},
        {"unknown channel", [&] { return channelRequest(engine::ChannelID(), v1::AUDIO); },
         "CHANNEL_NOT_FOUND", "no such channel", ""},
        {"bad capture text",
         [&] {
             // The same rule for captures: malformed text is answered with not found and echoed
             // back.
             v1::SubscribeRequest r;
             r.set_capture_id("cap_");
             r.set_kind(v1::IQ);
             return r;
         },
         "CAPTURE_NOT_FOUND", "no such capture", "cap_"},
        {"kind unspecified", [&] { return onCapture(v1::STREAM_KIND_UNSPECIFIED); }, invalid,
         "stream kind is required", ""},
        {"kind unknown", [&] { return onCapture(static_cast<v1::StreamKind>(42)); }, invalid,
         "stream kind is required", ""},
        {"decoded", [&] { return onCapture(v1::DECODED); }, "UNIMPLEMENTED",
         "decoded streams is not implemented in v0", ""},
        {"iq cs16",
         [&] {
             auto r = onCapture(v1::IQ);
             r.mutable_iq()->set_format(v1::CS16);
             return r;
         },
         invalid, "iq format cs16 unavailable; v0 serves CF32 only (request UNSPECIFIED or CF32)", cap},
        {"iq unknown format",
         [&] {
             // protobuf enums can carry numbers the schema does not define, so the cast stands for
             // a client that sends a value this server does not know.
             auto r = onCapture(v1::IQ);
             r.mutable_iq()->set_format(static_cast<v1::SampleFormat>(17));
             return r;
         },
         invalid, "iq format UNRECOGNIZED(17) unavailable; v0 serves CF32 only (request UNSPECIFIED or CF32)",
         cap},
        {"iq rate",
         [&] {
             // Sent for a channel, but the target is the capture, because the capture's rate
             // decides what IQ can be served.
             auto r = onChannel(v1::IQ);
             r.mutable_iq()->set_sample_rate(1'000'000);
             return r;
         },
         invalid, "iq sample_rate 1000000 unavailable; capture runs at 2400000 Hz (request 0 to accept it)",
         cap},
        {"looks per row",
         [&] {
             // 4 is the very number the fake ladder would answer, and it is still refused: the
             // field only travels from server to client.
             auto r = onCapture(v1::FFT);
             r.mutable_fft()->set_looks_per_row(4);
             return r;
         },
         invalid, "looks_per_row is answered by the daemon; leave it 0", ""},
        {"capture fft accumulation",
         [&] {
             auto r = onCapture(v1::FFT);
             r.mutable_fft()->set_accumulation(static_cast<v1::FftAccumulation>(9));
             return r;
         },
         invalid, "unknown FftAccumulation 9", ""},
        {"channel fft raw iq", [&] { return channelRequest(f.rawChannel->id(), v1::FFT); }, invalid,
         "a channel FFT is the spectrum of the channel's audio; this one is raw IQ", raw},
        {"channel fft tap",
         [&] {
             auto r = onChannel(v1::FFT);
             r.mutable_fft()->set_tap(static_cast<v1::AudioTap>(5));
             return r;
         },
         invalid, "unknown AudioTap 5", chan},
        {"channel fft accumulation",
         [&] {
             // A channel FFT accepts the known accumulations without applying them, but an unknown
             // number is still an error.
             auto r = onChannel(v1::FFT);
             r.mutable_fft()->set_accumulation(static_cast<v1::FftAccumulation>(8));
             return r;
         },
         invalid, "unknown FftAccumulation 8", chan},
        {"audio from capture", [&] { return onCapture(v1::AUDIO); }, invalid,
         "audio streams are channel-scoped", cap},
        {"audio rate",
         [&] {
             auto r = onChannel(v1::AUDIO);
             r.mutable_audio()->set_sample_rate(44'100);
             return r;
         },
         invalid, "audio sample_rate 44100 unavailable; channel produces 48000 Hz (request 0 to accept it)",
         chan},
        {"audio tap",
         [&] {
             auto r = onChannel(v1::AUDIO);
             r.mutable_audio()->set_tap(static_cast<v1::AudioTap>(3));
             return r;
         },
         invalid, "unknown AudioTap 3", chan},
        {"demod tap on raw iq",
         [&] {
             // Plain audio taps are not the issue here: the channel has no demodulator, so there
             // is no demodulated signal to tap.
             auto r = channelRequest(f.rawChannel->id(), v1::AUDIO);
             r.mutable_audio()->set_tap(v1::TAP_DEMOD);
             return r;
         },
         invalid, "TAP_DEMOD needs a demodulated channel; this one is raw IQ", raw},
        {"persistence from channel", [&] { return onChannel(v1::PERSISTENCE); }, invalid,
         "persistence streams are capture-scoped", chan},
        {"persistence without range", [&] { return onCapture(v1::PERSISTENCE); }, invalid,
         "persistence needs range_db > 0 and a floor_db; take an FFT row first to find the floor", ""},
        {"persistence one level",
         [&] {
             // One below the lowest count; PersistenceRules has 2 and 256 passing, so the two ends
             // are tested from both sides. Leaving levels at 0 is not an error but selects the
             // default of 32.
             auto r = onCapture(v1::PERSISTENCE);
             r.mutable_persistence()->set_range_db(40);
             r.mutable_persistence()->set_levels(1);
             return r;
         },
         invalid, "persistence levels must be 2...256, got 1", ""},
        {"persistence 257 levels",
         [&] {
             auto r = onCapture(v1::PERSISTENCE);
             r.mutable_persistence()->set_range_db(40);
             r.mutable_persistence()->set_levels(257);
             return r;
         },
         invalid, "persistence levels must be 2...256, got 257", ""},
        {"persistence frame too large",
         [&] {
             // The product is taken after rounding: 16384 × 128 = 2,097,152 cells, twice the
             // limit, and the message quotes the rounded bins and not the 9000 that was sent.
             auto r = onCapture(v1::PERSISTENCE);
             r.mutable_persistence()->set_range_db(40);
             r.mutable_persistence()->set_levels(128);
             r.mutable_persistence()->set_bins(9000); // rounds to 16384
             return r;
         },
         invalid, "persistence bins \u00d7 levels must be at most 1048576, got 16384 \u00d7 128", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built once and kept, because the unknown channel's ID is made during the build and the
        // target has to be compared with that same ID.
        const v1::SubscribeRequest request = c.request();
        const auto error = errorOf([&] { f.registry->subscribe(request); });
        // The error is dereferenced below, so a request that was wrongly accepted ends the test
        // here.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->message(), c.message);
        // This ID is not known when the table is written, so the expected target is read from the
        // request.
        if (c.name == "unknown channel")
            EXPECT_EQ(error->target(), request.channel_id());
        else
            EXPECT_EQ(error->target(), c.target);
    }
    // A refusal must leave nothing behind, neither in the registry nor on the engines: no tap, no
    // ladder subscriber, no sink.
    EXPECT_TRUE(f.registry->streams().empty());
    EXPECT_EQ(f.capture->taps(), 0U);
    EXPECT_EQ(f.capture->ladder.subscribed(), 0U);
    EXPECT_TRUE(f.channel->sinks().empty());

    // The cap is on the cells after rounding: exactly 2 MiB per frame passes.
    v1::SubscribeRequest atCap = onCapture(v1::PERSISTENCE);
    // 16384 × 64 = 1,048,576 cells, exactly the limit, so the comparison must let equality
    // through. At two bytes a cell that is 2 MiB.
    atCap.mutable_persistence()->set_range_db(40);
    atCap.mutable_persistence()->set_levels(64);
    atCap.mutable_persistence()->set_bins(16384);
    EXPECT_EQ(f.registry->subscribe(atCap).persistence().bins(), 16384U);
}

TEST(Subscription, ChannelAttachFailureIsTheSubscribesFailure) {
    RegistryFixture f;
    // Set before the subscribe, so that the fake channel refuses the sink at the moment the
    // registry attaches it.
    f.channel->attachError =
        engine::EngineError::failedPrecondition("channel closed", f.channel->id().string());
    const auto error = errorOf([&] { f.registry->subscribe(channelRequest(f.channel->id(), v1::AUDIO)); });
    ASSERT_TRUE(error);
    // Compares the whole error, so the registry has to pass the engine's error on unchanged and
    // not wrap it in one of its own.
    EXPECT_EQ(*error, *f.channel->attachError);
    // A stream whose producer could not be attached must not stay listed.
    EXPECT_TRUE(f.registry->streams().empty());
}

} // namespace
} // namespace corvane::server

/*
 * Runs whole corv command lines against a fake daemon and checks the exit status, the output, the
 * error text and the subscriptions the daemon received. A test first gives the daemon a radio
 * state and a scripted stream of frames, then calls runCorv, and reads the subscriptions
 * afterwards. The statuses expected are 0 for success, 1 for a row that cannot be encoded, 2 for
 * refused arguments or an idle radio, and 3 for a daemon that is not there.
 */
#include "internal/cli/charts/FFTRecords.hpp"

#include "SetFakes.hpp"
#include "TestApp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace corvane::tools::cli {
namespace {

using corvane::tools::testing::at;
using corvane::tools::testing::kNowhere;
using corvane::tools::testing::SetFakeDaemon;
using ::testing::HasSubstr;
using testing::runCorv;

// The active capture decides whether a command can run without --freq: with it the stream commands
// subscribe to cap_1, without it fft refuses.
v1::GetStateResponse radioState(bool capturing) {
    v1::GetStateResponse s;
    auto* dev = s.add_devices();
    dev->set_device_id("dev_A");
    dev->set_model("IQ file");
    if (capturing) {
        auto* cap = s.add_captures();
        cap->set_capture_id("cap_1");
        cap->set_device_id("dev_A");
        cap->set_center_hz(446'100'000);
        cap->set_sample_rate(960'000);
        cap->set_state(v1::CAPTURE_ACTIVE);
    }
    return s;
}

std::string floatBytes(std::initializer_list<float> v) {
    std::string out(v.size() * 4, '\0');
    // The floats are copied as they lie in memory, four bytes each, in the byte order of the host.
    // Values such as -60.5 are exact in a float, so the JSON can be compared as text.
    std::memcpy(out.data(), v.begin(), out.size());
    return out;
}

v1::Frame fftFrame(uint64_t seq, std::string payload) {
    v1::Frame f;
    f.set_seq(seq);
    f.set_payload(std::move(payload));
    // The sample index follows from the sequence number, so row 3 is expected at sample 3000.
    f.mutable_time()->set_sample_index(seq * 1000);
    return f;
}

// Bins and format together fix the payload size of a whole row: 2 bins of DB_F32 are 8 bytes, 3
// bins of DB_U8 are 3.
v1::StreamDescriptor fftDescriptor(uint32_t bins, v1::FftBinFormat format) {
    v1::StreamDescriptor d;
    d.set_stream_id("strm_1");
    d.set_center_hz(446'100'000);
    d.set_span_hz(960'000);
    d.mutable_fft()->set_bins(bins);
    d.mutable_fft()->set_bin_format(format);
    return d;
}

TEST(FFTCommandTest, RefusalsComeBeforeTheDaemon) {
    struct Case {
        std::vector<std::string> args;
        bool tty;
        std::string err;
    } cases[] = {
        {{"fft", "--format", "csv"}, false, "--format must be json or bin"},
        {{"fft", "--format", "bin"},
         true,
         "--format bin writes binary records, not text; redirect it: corv fft --format bin > rows.bin"},
        {{"fft", "--rate", "0"}, false, "--rate must be greater than 0"},
        {{"fft", "--rate", "nan"}, false, "--rate must be greater than 0"},
        {{"fft", "--rate", "fast"}, false, "invalid argument \"fast\" for \"--rate\" flag: give a number"},
        {{"fft", "--freq", "1,5"}, false, "--freq "},
    };
    for (const Case& c : cases) {
        // With no daemon at kNowhere, status 2 shows that the arguments were refused before any
        // connection; a command that got as far as connecting would end with 3. The tty flag
        // matters for bin, which is refused on a terminal only.
        const auto r = runCorv(at(kNowhere, c.args), {}, c.tty);
        EXPECT_EQ(r.status, 2) << c.args[1] << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.err));
    }
    // Piped, bin reaches the daemon (which is not there).
    EXPECT_EQ(runCorv(at(kNowhere, {"fft", "--format", "bin"})).status, 3);
}

TEST(FFTCommandTest, JsonRowsWithGapLinesAndCount) {
    SetFakeDaemon d(radioState(true));
    v1::Frame gapped = fftFrame(3, floatBytes({-80, -70}));
    gapped.mutable_gap()->set_from_sample(1000);
    gapped.mutable_gap()->set_to_sample(3000);
    // A frame can carry a gap and no payload. It yields a gap line but no row, so it must not use
    // up --count.
    v1::Frame emptyWithGap = fftFrame(2, "");
    emptyWithGap.mutable_gap()->set_from_sample(500);
    emptyWithGap.mutable_gap()->set_to_sample(1000);
    d.audio(fftDescriptor(2, v1::DB_F32),
            {fftFrame(1, floatBytes({-90, -60.5})), emptyWithGap, gapped, fftFrame(4, floatBytes({1, 2}))},
            true);
    // Rows 1 and 3 make up the count of 2, so row 4 is never printed. The gap carried by frame 3
    // goes out before its row, which keeps the lines in sample order.
    const auto r = runCorv(at(d, {"fft", "--count", "2", "--bins", "2", "--rate", "4"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // With two bins the floor comes out as the higher one: -60.5 of -90 and -60.5, and -70 of -80
    // and -70.
    EXPECT_EQ(r.out, "{\"seq\":1,\"sample_index\":1000,\"center_hz\":446100000,\"span_hz\":960000,"
                     "\"bins\":[-90,-60.5],\"floor_db\":-60.5}\n"
                     "{\"gap\":{\"from_sample\":500,\"to_sample\":1000}}\n"
                     "{\"gap\":{\"from_sample\":1000,\"to_sample\":3000}}\n"
                     "{\"seq\":3,\"sample_index\":3000,\"center_hz\":446100000,\"span_hz\":960000,"
                     "\"bins\":[-80,-70],\"floor_db\":-70}\n");
    // Stops here if nothing was subscribed, since the next line reads the first entry.
    ASSERT_EQ(d.subscriptions().size(), 1u);
    const v1::SubscribeRequest req = d.subscriptions()[0];
    EXPECT_EQ(req.capture_id(), "cap_1");
    EXPECT_EQ(req.fft().bins(), 2u);
    EXPECT_EQ(req.fft().bin_format(), v1::DB_F32);
    EXPECT_EQ(req.fft().accumulation(), v1::ROW_SNAPSHOT);
    EXPECT_DOUBLE_EQ(req.fft().rows_per_second(), 4);
    EXPECT_TRUE(d.destroyed().empty()); // the running capture is left as it was
}

// spectrum's rows for tools mark the daemon's drops the way fft's do; --count counts rows only.
TEST(SpectrumCommandTest, JsonRowsCarryGapLines) {
    SetFakeDaemon d(radioState(true));
    v1::Frame emptyWithGap = fftFrame(2, "");
    emptyWithGap.mutable_gap()->set_from_sample(500);
    emptyWithGap.mutable_gap()->set_to_sample(1000);
    v1::Frame gapped = fftFrame(3, floatBytes({-80, -70}));
    gapped.mutable_gap()->set_from_sample(1000);
    gapped.mutable_gap()->set_to_sample(3000);
    d.audio(fftDescriptor(2, v1::DB_F32),
            {fftFrame(1, floatBytes({-90, -60.5})), emptyWithGap, gapped, fftFrame(4, floatBytes({1, 2}))},
            true);
    // The stream is the same as in the fft test, so the lines differ only in the peaks field,
    // which stays empty for these rows.
    const auto r = runCorv(at(d, {"spectrum", "-w", "--count", "2", "--bins", "2", "--json"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"seq\":1,\"sample_index\":1000,\"center_hz\":446100000,\"span_hz\":960000,"
                     "\"bins\":[-90,-60.5],\"floor_db\":-60.5,\"peaks\":[]}\n"
                     "{\"gap\":{\"from_sample\":500,\"to_sample\":1000}}\n"
                     "{\"gap\":{\"from_sample\":1000,\"to_sample\":3000}}\n"
                     "{\"seq\":3,\"sample_index\":3000,\"center_hz\":446100000,\"span_hz\":960000,"
                     "\"bins\":[-80,-70],\"floor_db\":-70,\"peaks\":[]}\n");
}

// A float payload of one to three bytes holds no whole bin: the views skip it like an empty one, and
// the next row is the one shown and measured.
TEST(SpectrumCommandTest, APayloadShorterThanOneBinIsSkipped) {
    // Left without its closing brace because each verb adds a field of its own before it.
    const std::string row2 = "{\"seq\":2,\"sample_index\":2000,\"center_hz\":446100000,\"span_hz\":960000,"
                             "\"bins\":[-90,-60.5],\"floor_db\":-60.5";
    struct Case {
        const char* verb;
        bool json;
        std::string out; // all of it with --json, a part of it otherwise
    } cases[] = {
        {"spectrum", false, "floor -61 dBFS  445.620 MHz to 446.580 MHz\n2 bins of 480.000 kHz\n"},
        {"spectrum", true, row2 + ",\"peaks\":[]}\n"},
        {"waterfall", false, "floor -61 dBFS  range 40 dB\n"},
        {"waterfall", true, row2 + ",\"looks\":0}\n"},
    };
    // None of the stub bytes is zero: a std::string built from a literal stops at the first zero
    // byte and would come out too short.
    for (const std::string& stub :
         {std::string("\x01"), std::string("\x01\x02"), std::string("\x01\x02\x03")}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.verb) + (c.json ? " --json, " : ", ") + std::to_string(stub.size()) +
                         " bytes");
            SetFakeDaemon d(radioState(true));
            d.audio(fftDescriptor(2, v1::DB_F32), {fftFrame(1, stub), fftFrame(2, floatBytes({-90, -60.5}))},
                    true);
            // With --count 1, a stub taken for a row would end the command before row 2 was shown.
            std::vector<std::string> args{c.verb, "--bins", "2", "--count", "1"};
            if (c.json) {
                args.push_back("--json");
            }
            const auto r = runCorv(at(d, args));
            EXPECT_EQ(r.status, 0) << r.err;
            // JSON output is compared whole, so an extra line for the stub would fail. The drawn
            // views are checked in part: 960 kHz over 2 bins is 480 kHz each, the edges are 446.1
            // MHz plus and minus 0.48, and a floor of -60.5 prints as -61.
            if (c.json) {
                EXPECT_EQ(r.out, c.out);
            } else {
                EXPECT_THAT(r.out, HasSubstr(c.out));
            }
        }
        // phosphor measures the floor it asks the daemon for on the first whole row.
        SetFakeDaemon d(radioState(true));
        d.audio(fftDescriptor(2, v1::DB_F32), {fftFrame(1, stub), fftFrame(2, floatBytes({-90, -60.5}))},
                false);
        (void)runCorv(at(d, {"phosphor", "--bins", "2", "--count", "1"}));
        // The first subscription measures the floor and the second asks for the persistence data,
        // so both must exist before the second is read.
        ASSERT_EQ(d.subscriptions().size(), 2u) << stub.size() << " bytes";
        EXPECT_EQ(d.subscriptions()[1].persistence().floor_db(), -60.5) << stub.size() << " bytes";
    }
}

// A row that cannot be encoded ends the command with its error, after the gap line before it.
TEST(SpectrumCommandTest, TheGapLineBeforeARowThatCannotBeEncodedStillGoesOut) {
    for (const char* verb : {"fft", "spectrum", "waterfall"}) {
        SetFakeDaemon d(radioState(true));
        // The payload has the right size for 2 bins, so the row passes the framing check and fails
        // only when written: JSON has no form for NaN.
        v1::Frame gapped = fftFrame(2, floatBytes({-80, std::numeric_limits<float>::quiet_NaN()}));
        gapped.mutable_gap()->set_from_sample(1000);
        gapped.mutable_gap()->set_to_sample(2000);
        d.audio(fftDescriptor(2, v1::DB_F32), {gapped}, true);
        const auto r = runCorv(at(d, {verb, "--bins", "2", "--json"}));
        EXPECT_EQ(r.status, 1) << verb << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr("unsupported value")) << verb;
        // An exact match also shows that no part of the failed row reached the output.
        EXPECT_EQ(r.out, "{\"gap\":{\"from_sample\":1000,\"to_sample\":2000}}\n") << verb;
    }
}

TEST(FFTCommandTest, BinaryRecordsSkipMisframedRowsAndSaySo) {
    struct Case {
        const char* name;
        v1::FftBinFormat format;
        std::vector<std::string> flags;
        std::string good, bad;
    } cases[] = {
        {"f32", v1::DB_F32, {}, floatBytes({-90, -80, -70}), floatBytes({-90, -80})},
        {"u8", v1::DB_U8, {"--u8"}, std::string("\x01\x02\x03"), std::string("\x01\x02\x03\x04")},
    };
    for (const auto& c : cases) {
        SetFakeDaemon d(radioState(true));
        // The bad payload is one bin short for f32 and one byte too long for u8, so both
        // directions of a size mismatch are covered. The command gets no --count and finishes when
        // the stream does.
        d.audio(fftDescriptor(3, c.format),
                {fftFrame(1, c.good), fftFrame(2, c.bad), fftFrame(3, ""), fftFrame(4, c.good)}, false);
        std::vector<std::string> args{"fft", "--format", "bin"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const auto r = runCorv(at(d, args));
        // A skipped row is reported in the error text but does not make the command fail.
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        // The reader has to be told the bin format, as the caller passes it in to match the flags
        // of the command.
        const auto records = readFFTRecords(r.out, c.format == v1::DB_U8);
        ASSERT_TRUE(records) << c.name << ": " << records.error().message();
        ASSERT_EQ(records->size(), 2u) << c.name;
        EXPECT_EQ((*records)[0].seq, 1u);
        EXPECT_EQ((*records)[1].seq, 4u);
        EXPECT_EQ((*records)[1].bins, 3u);
        EXPECT_EQ((*records)[1].payload, c.good);
        // The count is 1, not 2: the empty frame 3 is passed over without being reported as
        // misframed.
        EXPECT_THAT(r.err, HasSubstr("skipped 1 row whose payload was not 3 bins of"));
        EXPECT_EQ(d.subscriptions()[0].fft().bin_format(), c.format);
    }
}

TEST(FFTCommandTest, AnIdleRadioNeedsAFrequency) {
    SetFakeDaemon d(radioState(false));
    const auto r = runCorv(at(d, {"fft", "--count", "1"}));
    EXPECT_EQ(r.status, 2);
    // The suggested command repeats the user's own --count 1 after the added frequency, so it can
    // be run as printed.
    EXPECT_THAT(r.err, HasSubstr("the radio is idle; give a frequency: corv fft --freq 101.1 --count 1"));
    // The refusal comes after the radio state is known but before any stream is asked for.
    EXPECT_TRUE(d.subscriptions().empty());
}

} // namespace
} // namespace corvane::tools::cli

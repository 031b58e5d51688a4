/*
 * Runs the decoder on synthetic audio. Alerts builds the recording burst by burst, decode feeds it
 * to a SameDecoder in blocks of 4096 samples, and the tests compare the records that come out.
 * They cover repeats, copies that disagree, and the position a record is stamped with. The last
 * two tests drive the Demodulator directly, for its two correlators and its range of rates.
 */
#include "pkg/decoders/same/SameDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"

namespace corvane::tools::same {
namespace {

constexpr double kRate = 48000;
// Midnight UTC on 1 May 2026, so day 105 in the test headers resolves to 15 April of that year.
constexpr std::int64_t kMay2026 = 1777593600LL * 1000000000LL;

// Bursts of SAME audio: the preamble, then the text least significant bit first, at a continuous
// phase across the whole recording.
class Alerts {
public:
    explicit Alerts(double rate = kRate) : rate_(rate) {}

    void burst(const std::string& text) {
        // The bytes go out lowest bit first, so 0xAB is sent as 1 1 0 1 0 1 0 1.
        std::string bytes(16, '\xab');
        bytes += text;
        for (const char ch : bytes) {
            for (int k = 0; k < 8; ++k) {
                // Without the cast, 0xAB would be a negative number where char is signed.
                const bool mark = (static_cast<unsigned char>(ch) >> k) & 1;
                // A bit lasts 92.16 samples at 48 kHz, which no whole number fits. t_ carries the
                // remainder over: six bits take 92 samples, the seventh 93. Rounding each bit
                // separately would let the timing drift over a long header.
                for (t_ += rate_ / (520.0 + 5.0 / 6.0); t_ >= 1; t_ -= 1) {
                    audio.push_back(static_cast<float>(0.5 * std::sin(phase_)));
                    // A one is sent at 2083.33 Hz, four cycles per bit, and a zero at 1562.5 Hz,
                    // three cycles. Only the step changes with the bit, so the wave doesn't jump
                    // where the tone does.
                    phase_ += 2 * std::numbers::pi * (mark ? 2083.0 + 1.0 / 3.0 : 1562.5) / rate_;
                }
            }
        }
    }
    void silence(double seconds) { audio.resize(audio.size() + static_cast<std::size_t>(seconds * rate_)); }
    // Gaussian noise over everything so far, its deviation rising from 0 to `top` along the file.
    void risingNoise(double top) {
        // The fixed seed makes the noise repeat, so the frame counts expected below don't vary
        // between runs.
        std::mt19937 random(26);
        std::normal_distribution<double> gauss;
        for (std::size_t i = 0; i < audio.size(); ++i) {
            const double sigma = top * static_cast<double>(i) / static_cast<double>(audio.size());
            audio[i] = static_cast<float>(audio[i] + sigma * gauss(random));
        }
    }

    std::vector<float> audio;

private:
    double rate_;
    double phase_ = 0, t_ = 0;
};

// A header burst is about ten blocks long, so frames end in a later block than they start in. This
// exercises the offset handling in feed as well as the decoding.
std::vector<v1::DecodeRecord> decode(const std::vector<float>& audio) {
    SameDecoder d(static_cast<std::uint32_t>(kRate), [] { return kMay2026; });
    std::vector<v1::DecodeRecord> out;
    v1::SampleTime at;
    at.set_capture_id("cap_1");
    for (std::size_t i = 0; i < audio.size(); i += 4096) {
        // Each block names its own first sample; the decoder adds the offset within the block at
        // which a frame ended.
        at.set_sample_index(i);
        d.feed({audio.data() + i, std::min<std::size_t>(4096, audio.size() - i)}, &at, nullptr,
               [&](const v1::DecodeRecord& r) { out.push_back(r); });
    }
    return out;
}

const std::string kTornado = "ZCZC-WXR-TOR-024031+0030-1051700-KXXX/NWS-";

TEST(SameDecoderTest, ThreeCopiesAreOneAlert) {
    Alerts a;
    a.silence(0.2);
    for (int i = 0; i < 3; ++i) {
        a.burst(kTornado);
        a.silence(1);
    }
    const auto records = decode(a.audio);
    // The second copy settles the alert and the third is dropped as a repeat.
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(r.protocol(), "same");
    EXPECT_EQ(r.kind(), "alert");
    EXPECT_EQ(r.device_id(), "KXXX/NWS");
    EXPECT_EQ(r.raw(), kTornado);
    EXPECT_EQ(r.fields().at("event_name").text(), "Tornado Warning");
    EXPECT_EQ(r.fields().at("fips").text(), "24031");
    EXPECT_EQ(r.validity().end_ns() - r.validity().start_ns(), 1800LL * 1000000000LL);
    // Stamped where the first copy ended: 16 preamble bytes and the header after 0.2 s of silence.
    const double bit = kRate / (520.0 + 5.0 / 6.0);
    // 58 bytes are 464 bits or about 42,762 samples, which after 9,600 of silence puts the end
    // near sample 52,362. The margin is two bits, some 184 samples, on either side.
    const double end = 0.2 * kRate + (16 + kTornado.size()) * 8 * bit;
    EXPECT_GT(static_cast<double>(r.time().sample_index()), end - 2 * bit);
    EXPECT_LT(static_cast<double>(r.time().sample_index()), end + 2 * bit);
}

TEST(SameDecoderTest, RepeatsAfterTenSecondsOrAnEndMarkAreNewAlerts) {
    // Two copies are the fewest that produce a record, so each call stands for one complete alert.
    const auto twice = [](Alerts& a) {
        for (int i = 0; i < 2; ++i) {
            a.burst(kTornado);
            a.silence(1);
        }
    };
    Alerts late;
    twice(late);
    late.silence(30);
    twice(late);
    EXPECT_EQ(decode(late.audio).size(), 2u);

    Alerts ended;
    twice(ended);
    // Only half a second of silence follows, so it is the end mark and not the ten seconds that
    // lets the same header be written again.
    ended.burst("NNNN");
    ended.silence(0.5);
    twice(ended);
    EXPECT_EQ(decode(ended.audio).size(), 2u);
}

// A copy with one bit flipped still parses; only a header two copies agree on is written, all of
// it for two copies, each byte of it for three.
TEST(SameDecoderTest, AnAlertNeedsTwoAgreeingCopies) {
    // These differ from kTornado in one character, and by one bit of it: R to B, 1 to 3, X to Y, +
    // to *. The first three remain sound headers, so parsing alone could not reject them.
    const std::string flipped = "ZCZC-WXR-TOB-024031+0030-1051700-KXXX/NWS-";
    const std::string otherCounty = "ZCZC-WXR-TOR-024033+0030-1051700-KXXX/NWS-";
    const std::string otherStation = "ZCZC-WXR-TOR-024031+0030-1051700-KXYX/NWS-";
    const std::string noPlus = "ZCZC-WXR-TOR-024031*0030-1051700-KXXX/NWS-";
    struct Case {
        const char* what;
        std::vector<std::string> copies; // a second apart; "" is 12 s of silence
        std::vector<std::string> written;
    };
    // With the first flipped, the second copy settles nothing and the third decides. In the case
    // wrong at three different bytes, the R comes from copies two and three, the county's 1 from
    // one and three, and the callsign's X from one and two. In the last case the '+' comes from
    // the later two copies, while the first must supply the second vote for both R and X.
    const std::vector<Case> cases = {
        {"a lone copy", {kTornado}, {}},
        {"a flipped copy first", {flipped, kTornado, kTornado}, {kTornado}},
        {"a flipped copy between", {kTornado, flipped, kTornado}, {kTornado}},
        {"a flipped copy last", {kTornado, kTornado, flipped}, {kTornado}},
        {"two copies over 10 s apart", {kTornado, "", kTornado}, {}},
        {"two flipped copies agree", {flipped, flipped, kTornado}, {flipped}},
        // Of three, each byte is the one two copies hold.
        {"three copies each wrong at another byte", {flipped, otherCounty, otherStation}, {kTornado}},
        {"three copies wrong three ways at one byte", {flipped, "ZCZC-WXR-TOA-024031+0030-1051700-KXXX/NWS-",
                                                        "ZCZC-WXR-TOC-024031+0030-1051700-KXXX/NWS-"}, {}},
        {"two copies wrong at other bytes", {flipped, otherCounty}, {}},
        // A broken preamble byte before the header, a '+' lost so the copy runs on to the next.
        {"copies after a broken preamble byte", {std::string("\x55") + kTornado, std::string("\x2b\x55") + kTornado},
         {kTornado}},
        {"a copy cut short votes", {noPlus, flipped, otherStation}, {kTornado}},
    };
    for (const auto& c : cases) {
        Alerts a;
        for (const auto& copy : c.copies) {
            // Twelve seconds outlast the limit of ten, so the earlier copy has left the queue when
            // the next arrives.
            if (copy.empty()) {
                a.silence(12);
            } else {
                a.burst(copy);
                a.silence(1);
            }
        }
        std::vector<std::string> written;
        for (const auto& r : decode(a.audio)) {
            written.push_back(r.raw());
        }
        // Compares the whole list, so an extra record fails as surely as a missing or wrong one.
        EXPECT_EQ(written, c.written) << c.what;
    }
}

// Every frame, with the sample it ended at, under both correlators, over alerts that the noise
// finally breaks: the sliding sums' last bits differ from the ring's, and no decision may.
TEST(SameDecoderTest, TheSlidingSumsFrameAsTheRing) {
    const std::vector<std::string> headers = {kTornado, "ZCZC-WXR-SVR-024005-024510+0100-1051800-KXXX/NWS-",
                                              "ZCZC-CIV-EVI-051059+0200-1061200-WXYZ/FM-"};
    // The second rate gives about 42.3 samples per bit instead of 92.16, so both correlators also
    // run with a much shorter window.
    for (const double rate : {48000.0, 22050.0}) {
        Alerts a(rate);
        for (int round = 0; round < 3; ++round) {
            for (const auto& header : headers) {
                for (int copy = 0; copy < 3; ++copy) {
                    a.burst(header);
                    a.silence(1);
                }
                a.burst("NNNN");
                a.silence(1);
            }
        }
        // Must follow all the bursts, because the noise covers only audio that already exists. It
        // ends at three times the tone's amplitude of 0.5.
        a.risingNoise(1.5);
        const auto frames = [&](afsk::Correlation correlation) {
            Demodulator d(rate, correlation);
            std::vector<std::tuple<bool, bool, std::string, std::int64_t>> out;
            for (std::size_t at = 0; at < a.audio.size(); at += 4096) {
                d.feed({a.audio.data() + at, std::min<std::size_t>(4096, a.audio.size() - at)},
                       [&](const Frame& f) { out.emplace_back(f.header, f.partial, f.text, f.end); });
            }
            return out;
        };
        const auto ring = frames(afsk::Correlation::ring);
        const auto whole = std::count_if(ring.begin(), ring.end(), [](const auto& f) { return !std::get<1>(f); });
        // A round has nine header copies and three end marks, twelve bursts, and three rounds have
        // 36. At least twelve proves there is something to compare; fewer than 36 proves the noise
        // reached the point where decisions get close.
        EXPECT_GE(whole, 12) << rate << ": the quiet first round decodes whole";
        EXPECT_LT(whole, 36) << rate << ": the noise breaks some copies";
        EXPECT_EQ(frames(afsk::Correlation::sliding), ring) << rate;
    }
}

TEST(SameDecoderTest, TheWindowIsOneBitAndRatesOutsideTheBandAreRefused) {
    // 48000 / 520.83 is 92.16 samples, cut to 92. The two rates below are the limits themselves
    // and must be accepted.
    EXPECT_EQ(Demodulator(48000).window(), 92);
    EXPECT_NO_THROW(Demodulator(8000));
    EXPECT_NO_THROW(Demodulator(96000));
    try {
        Demodulator(7999);
        FAIL() << "7,999 was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "same: rate outside 8 kHz to 96 kHz");
    }
}

} // namespace
} // namespace corvane::tools::same

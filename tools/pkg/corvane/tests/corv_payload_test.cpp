// The helpers beside the calls: request building, ordering, payload decoding and anchor times.
#include "pkg/corvane/Payload.hpp"
#include "pkg/corvane/Requests.hpp"
#include "pkg/corvane/WallTime.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace ct = corvane::tools;
namespace v1 = corvane::v1;

TEST(Requests, ScopesSortAndUris) {
    // A null scope means the whole daemon; a given scope is copied and the sequence number set on
    // the copy.
    const auto daemon = ct::ScopeSince(nullptr, 17);
    EXPECT_TRUE(daemon.daemon());
    EXPECT_EQ(daemon.since_seq(), 17u);
    v1::EventScope capture;
    capture.set_capture_id("cap_1");
    const auto since = ct::ScopeSince(&capture, 3);
    EXPECT_EQ(since.capture_id(), "cap_1");
    EXPECT_FALSE(capture.has_since_seq()); // the given scope is not changed

    v1::GetStateResponse s;
    for (const char* id : {"dev_B", "dev_A", "dev_B"}) {
        auto* d = s.add_devices();
        d->set_device_id(id);
        // The size is taken after the add, so the models are dev_B1, dev_A2 and dev_B3 and record
        // the order of insertion.
        d->set_model(std::string(id) + std::to_string(s.devices_size()));
    }
    s.add_channels()->set_channel_id("chn_2");
    s.add_channels()->set_channel_id("chn_10");
    ct::SortState(&s);
    EXPECT_EQ(s.devices(0).device_id(), "dev_A");
    EXPECT_EQ(s.devices(1).model(), "dev_B1"); // equal ids keep their order
    EXPECT_EQ(s.devices(2).model(), "dev_B3");
    EXPECT_EQ(s.channels(0).channel_id(), "chn_10"); // byte-wise order
    ct::SortState(nullptr);

    EXPECT_EQ(ct::RecordingURI("job_x"), "corv://recordings/job_x");
    EXPECT_EQ(ct::RecordingPartURI("job_x", 2), "corv://recordings/job_x/2");
    // Part 0 stands for the recording itself and adds no suffix.
    EXPECT_EQ(ct::RecordingPartURI("job_x", 0), ct::RecordingURI("job_x"));
    // No value and zero are different: zero is sent as a set field, nullopt leaves it unset.
    EXPECT_FALSE(ct::RecordScopeJob("job_1", std::nullopt).has_since_seq());
    EXPECT_EQ(ct::RecordScopeJob("job_1", 0).since_seq(), 0u);
    EXPECT_TRUE(ct::RecordScopeJob("job_1", 0).has_since_seq());
}

TEST(Payload, FftAudioAndPersistence) {
    // Each byte is a half-decibel step up from -120: 0xf0 is 240, and 240 / 2 - 120 = 0; 0xff
    // gives 7.5. The length is passed because the text contains a zero byte.
    const std::string u8("\xf0\x00\x01\xff", 4);
    EXPECT_EQ(ct::DecodeFFTBins(u8, v1::DB_U8), (std::vector<float>{0.0f, -120.0f, -119.5f, 7.5f}));
    float f[2] = {-42.5f, 3.25f};
    std::string f32(reinterpret_cast<const char*>(f), sizeof f);
    // The two extra bytes do not fill another float and are ignored, so ten bytes still give two
    // values.
    EXPECT_EQ(ct::DecodeFFTBins(f32 + "xy", v1::DB_F32), (std::vector<float>{-42.5f, 3.25f}));
    EXPECT_EQ(ct::DecodeAudio(f32, v1::F32), (std::vector<float>{-42.5f, 3.25f}));
    const int16_t s16[3] = {-32768, 16384, 1};
    const std::string pcm(reinterpret_cast<const char*>(s16), sizeof s16);
    // Samples are divided by 32768, so -32768 becomes -1.0 and 16384 becomes 0.5; the odd last
    // byte is dropped.
    EXPECT_EQ(ct::DecodeAudio(pcm + "z", v1::S16), (std::vector<float>{-1.0f, 0.5f, 0.000030517578125f}));

    // A 3 by 4 grid of 16-bit counts needs exactly 24 bytes, so 23 are refused. A zero dimension
    // is refused as well.
    EXPECT_FALSE(ct::DecodePersistence(std::string(23, '\0'), 3, 4));
    EXPECT_FALSE(ct::DecodePersistence(std::string(24, '\0'), 0, 4));
    std::vector<uint16_t> counts(12);
    for (size_t i = 0; i < counts.size(); ++i) {
        counts[i] = static_cast<uint16_t>(i * 3);
    }
    const auto h = ct::DecodePersistence(std::string(reinterpret_cast<const char*>(counts.data()), 24), 3, 4);
    ASSERT_TRUE(h);
    // Rows lie one after another, four counts wide: At(1, 2) is index 1 * 4 + 2 = 6, which holds 6
    // * 3 = 18. The peak is the last count, 11 * 3 = 33.
    EXPECT_EQ(h->At(1, 2), 18);
    EXPECT_EQ(h->Peak(), 33);
}

TEST(WallTime, AnchorsApplyFromTheirSample) {
    google::protobuf::RepeatedPtrField<v1::RecordAnchor> anchors;
    auto anchor = [&](const char* capture, uint64_t from, int64_t hostNs) {
        auto* a = anchors.Add();
        a->set_from_sample(from);
        a->mutable_anchor()->set_capture_id(capture);
        a->mutable_anchor()->set_sample_rate(48000);
        a->mutable_anchor()->set_host_time_ns(hostNs);
    };
    anchor("cap_1", 0, 1'000'000'000);
    anchor("cap_1", 48000, 5'000'000'000);
    anchor("cap_2", 0, 9'000'000'000);
    v1::DecodeRecord r;
    r.mutable_time()->set_capture_id("cap_1");
    auto at = [&](uint64_t sample) {
        r.mutable_time()->set_sample_index(sample);
        return ct::RecordWallTime(r, anchors);
    };
    // Still under the first anchor: 47999 / 48000 s is 999'979'166 ns, with the fraction cut off,
    // added to its host time of 1 s.
    EXPECT_EQ(at(47999)->time_since_epoch(), std::chrono::nanoseconds(1'000'000'000 + 999'979'166));
    // The second anchor takes over exactly at its from_sample. The offset still counts from sample
    // 0, so 5 s plus 48000 / 48000 s makes 6 s.
    EXPECT_EQ(at(48000)->time_since_epoch(), std::chrono::nanoseconds(6'000'000'000));
    // No anchor has this capture, so there is no time to give; the same goes for a record without
    // a time.
    r.mutable_time()->set_capture_id("cap_3");
    EXPECT_FALSE(ct::RecordWallTime(r, anchors));
    r.clear_time();
    EXPECT_FALSE(ct::RecordWallTime(r, anchors));

    v1::CaptureAnchor drift;
    drift.set_sample_rate(1000);
    drift.set_drift_ppm(100);
    // 1000 samples at 1000 per second are 1 s, and 100 ppm of drift adds 100'000 ns. The host time
    // is unset and counts as 0.
    EXPECT_EQ(ct::AnchorWallTime(&drift, 1000)->time_since_epoch(), std::chrono::nanoseconds(1'000'100'000));
    // A rate of zero cannot be divided by, so the result is empty, as it is for a null anchor.
    drift.set_sample_rate(0);
    EXPECT_FALSE(ct::AnchorWallTime(&drift, 1000));
    EXPECT_FALSE(ct::AnchorWallTime(nullptr, 1));
}

} // namespace

/*
 * Checks how a typed selector is turned into one device, capture, channel or job, and how
 * frequencies and coverage are worked out from a daemon state. The state() fixture holds captures
 * that share an id prefix and channels whose bands overlap, so a selector can match one row,
 * several or none. Expected row numbers count from 1 in the order in which state() adds its rows.
 * Error texts are compared whole, so new wording in the resolvers needs the same change here.
 */
#include "pkg/corvane/Selectors.hpp"

#include <gtest/gtest.h>

namespace {

namespace ct = corvane::tools;
namespace v1 = corvane::v1;

v1::GetStateResponse state() {
    v1::GetStateResponse s;
    auto* d1 = s.add_devices();
    d1->set_device_id("dev_A");
    auto* r = d1->add_tuning_ranges();
    r->set_min_hz(24000000);
    r->set_max_hz(1766000000);
    // This device gets no tuning ranges, so a frequency selector has only dev_A to match.
    s.add_devices()->set_device_id("dev_B");
    auto capture = [&](const char* id, const char* dev, uint64_t centre, uint64_t rate) {
        auto* c = s.add_captures();
        c->set_capture_id(id);
        c->set_device_id(dev);
        c->set_center_hz(centre);
        c->set_sample_rate(rate);
    };
    capture("cap_01HX1", "dev_A", 146000000, 2400000);
    capture("cap_01HX2", "dev_B", 1000000, 2400000);
    auto channel = [&](const char* id, const char* cap, int64_t offset, uint32_t bw, v1::DemodMode mode) {
        auto* c = s.add_channels();
        c->set_channel_id(id);
        c->set_capture_id(cap);
        c->set_offset_hz(offset);
        c->set_bandwidth_hz(bw);
        c->set_mode(mode);
    };
    // The two bands overlap: 146.51375 to 146.52625 MHz for chn_a and 146.51875 to 146.53125 MHz
    // for chn_b. A frequency such as 146.5225 MHz lies in both, 146.515 MHz only in the first.
    channel("chn_a", "cap_01HX1", 520000, 12500, v1::NFM);
    channel("chn_b", "cap_01HX1", 525000, 12500, v1::NFM);
    // No capture has this id, so the channel's frequency cannot be worked out.
    channel("chn_c", "cap_gone", 0, 12500, v1::AM);
    return s;
}

TEST(Selectors, ResolveInRuleOrder) {
    const auto s = state();
    // Spaces around a selector are ignored and a row number may carry a plus sign. "+1" shows that
    // rows come before frequencies: 1 MHz would lie in cap_01HX2, yet row 1 is cap_01HX1. "146.52"
    // is no row and is read as MHz.
    const std::pair<const char*, const char*> captures[] = {
        {"cap_01HX1", "cap_01HX1"}, {" cap_01HX2 ", "cap_01HX2"}, {"2", "cap_01HX2"},
        {"+1", "cap_01HX1"},        {"0Hz", "cap_01HX2"},         {"146.52", "cap_01HX1"},
    };
    for (const auto& [sel, id] : captures) {
        auto r = ct::ResolveCapture(s, sel);
        ASSERT_TRUE(r.ok()) << sel << ": " << r.error().message();
        EXPECT_EQ(r->capture_id(), id) << sel;
    }
    auto row = ct::ResolveChannel(s, "2");
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(row->channel_id(), "chn_b");
    EXPECT_EQ(ct::ResolveChannel(s, "146.515")->channel_id(), "chn_a");
    EXPECT_EQ(ct::ResolveDevice(s, "100")->device_id(), "dev_A"); // 100 is no row: 100 MHz
    EXPECT_EQ(ct::ResolveDevice(s, "dev_B")->device_id(), "dev_B");
}

TEST(Selectors, TheFiveMessageForms) {
    const auto s = state();
    struct C {
        // A plain function pointer, so the lambdas assigned to it must capture nothing. They
        // reduce captures and channels to an id, which lets one table hold both.
        ct::Result<std::string> (*resolve)(const v1::GetStateResponse&, const char*);
        const char* selector;
        std::string message;
    };
    auto capture = [](const v1::GetStateResponse& st, const char* sel) -> ct::Result<std::string> {
        auto r = ct::ResolveCapture(st, sel);
        if (!r.ok()) {
            return r.error();
        }
        return r->capture_id();
    };
    auto channel = [](const v1::GetStateResponse& st, const char* sel) -> ct::Result<std::string> {
        auto r = ct::ResolveChannel(st, sel);
        if (!r.ok()) {
            return r.error();
        }
        return r->channel_id();
    };
    // The message quotes the selector as typed, spaces included, although matching trims it. "4"
    // fails both ways: there are two rows, and 4 MHz lies in neither capture.
    const C cases[] = {
        {capture, " cap_01HX",
         "capture \" cap_01HX\" matches more than one: cap_01HX1, cap_01HX2; use a longer prefix or the row "
         "number"},
        {channel, "146.5225",
         "channel \"146.5225\" matches more than one; pick one by row number or a longer id prefix:\n"
         "  1  chn_a  146.520 MHz NFM\n  2  chn_b  146.525 MHz NFM"},
        {channel, "zzz",
         "no channel matches \"zzz\" (a full id, id prefix, row number or frequency); pick one:\n"
         "  1  chn_a  146.520 MHz NFM\n  2  chn_b  146.525 MHz NFM\n  3  chn_c  frequency unknown AM"},
        {capture, "4",
         "no capture matches \"4\"; known: cap_01HX1, cap_01HX2 (a full id, id prefix, row number or "
         "frequency)"},
    };
    for (const auto& c : cases) {
        auto r = c.resolve(s, c.selector);
        ASSERT_FALSE(r.ok()) << c.selector;
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_NE(r.error().find<ct::SelectorError>(), nullptr);
    }
    std::vector<v1::Job> jobs(2);
    jobs[0].set_job_id("job_1");
    jobs[1].set_job_id("job_2");
    // Jobs have no frequency to match, so the hint at the end does not offer one.
    EXPECT_EQ(ct::ResolveJob(jobs, "146.52").error().message(),
              "no job matches \"146.52\"; known: job_1, job_2 (a full id, id prefix or row number)");
    EXPECT_EQ(ct::ResolveJob(jobs, "2")->job_id(), "job_2");
    EXPECT_EQ(ct::ResolveJob({}, "x").error().message(), "no jobs; job \"x\" matches nothing");
    // An empty text is a prefix of every id, so a blank selector has to count as no match rather
    // than as an ambiguous one.
    EXPECT_EQ(ct::ResolveJob(jobs, "  ").error().message(),
              "no job matches \"  \"; known: job_1, job_2 (a full id, id prefix or row number)");
}

TEST(Selectors, StateHelpers) {
    const auto s = state();
    EXPECT_EQ(ct::ChannelFrequency(s, s.channels(0)), 146520000u);
    EXPECT_FALSE(ct::ChannelFrequency(s, s.channels(2)));
    v1::Channel below;
    below.set_capture_id("cap_01HX2");
    below.set_offset_hz(-2000000);
    EXPECT_FALSE(ct::ChannelFrequency(s, below)); // below 0 Hz
    // Half of the 12,500 Hz bandwidth is 6,250 Hz, and the edge itself still belongs to the
    // channel.
    EXPECT_TRUE(ct::ChannelCovers(s, s.channels(0), 146520000 + 6250));
    EXPECT_FALSE(ct::ChannelCovers(s, s.channels(0), 146520000 + 6251));
    EXPECT_FALSE(ct::ChannelCovers(s, s.channels(2), 0));
    EXPECT_TRUE(ct::CaptureCovers(s.captures(1), 0)); // the lower edge stops at 0
    // The upper edge is 1,000,000 + 2,400,000 / 2 = 2,200,000 Hz, again inclusive.
    EXPECT_TRUE(ct::CaptureCovers(s.captures(1), 2200000));
    EXPECT_FALSE(ct::CaptureCovers(s.captures(1), 2200001));
    EXPECT_EQ(ct::FindCapture(&s, "dev_B")->capture_id(), "cap_01HX2");
    // An empty device id takes the first capture, whichever device it is on.
    EXPECT_EQ(ct::FindCapture(&s, "")->capture_id(), "cap_01HX1");
    EXPECT_EQ(ct::FindCapture(&s, "dev_C"), nullptr);
    EXPECT_EQ(ct::FindCapture(nullptr, ""), nullptr);
    EXPECT_EQ(ct::ChannelCaptureRate(s, s.channels(0)), 2400000u);
    EXPECT_EQ(ct::ChannelCaptureRate(s, s.channels(2)), 0u);
}

} // namespace

#pragma once

// The tuning, band and radio tests' one fixture: a session dialled to the in-process fake daemon,
// its writer on a recording stream, and the mirror filled by the test.

#include "CorvaneClient/Link/DaemonConnection.hpp"
#include "CorvaneClient/Link/WriteCoalescer.hpp"
#include "FakeWriteStream.hpp"
#include "SessionHarness.hpp"
#include "TuneFakes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane::app::testing {

// A plan row of its own, NFM 12.5 kHz unless told.
inline Band plainBand(std::string name, uint64_t lo, uint64_t hi, std::string mode = "NFM", uint32_t width = 12'500) {
    Band b;
    b.name = std::move(name);
    b.minHz = lo;
    b.maxHz = hi;
    b.mode = std::move(mode);
    b.bandwidthHz = width;
    return b;
}

struct TuningFixture : ::testing::Test {
    tools::testing::TuneFake fake;
    // Outlives the session's writer, which sends to it until the session goes.
    FakeWriteStream stream;
    SessionHarness h;

    // The session, dialled to the fake unless told otherwise, with a writer.
    OpenSession& open(bool dial = true) {
        OpenSession& s = h.open();
        if (dial) {
            s.f_.daemon = DaemonConnection::open(fake.socketPath(), ClientIdentity::app());
        }
        s.f_.writes = WriteCoalescer::make(std::chrono::milliseconds(1), stream.stream());
        return s;
    }

    static v1::DeviceDescriptor radio(const std::string& id, v1::DeviceState state = v1::AVAILABLE,
                                      uint64_t lo = 24'000'000, uint64_t hi = 1'766'000'000) {
        v1::DeviceDescriptor d;
        d.set_device_id(id);
        d.set_model("RTL " + id);
        d.set_state(state);
        auto* r = d.add_tuning_ranges();
        r->set_min_hz(lo);
        r->set_max_hz(hi);
        for (uint64_t rate : {240'000u, 1'024'000u, 2'400'000u}) {
            d.add_sample_rates(rate);
        }
        // Two stages: nothing is remembered for a radio the preferences do not name.
        for (const char* name : {"LNA", "MIX"}) {
            v1::GainElement* g = d.add_gain_elements();
            g->set_name(name);
            g->set_max_db(50);
            g->set_supports_auto(true);
        }
        return d;
    }
    static v1::Capture capture(uint64_t centre, uint64_t rate = 2'400'000, const std::string& device = "dev_1",
                               const std::string& id = "cap_1") {
        v1::Capture c;
        c.set_capture_id(id);
        c.set_device_id(device);
        c.set_center_hz(centre);
        c.set_sample_rate(rate);
        c.set_state(v1::CAPTURE_ACTIVE);
        return c;
    }
    static v1::Channel channel(int64_t offset, uint32_t width = 12'500, v1::DemodMode mode = v1::NFM,
                               const std::string& id = "chan_1", const std::string& capture = "cap_1") {
        v1::Channel c;
        c.set_channel_id(id);
        c.set_capture_id(capture);
        c.set_offset_hz(offset);
        c.set_bandwidth_hz(width);
        c.set_mode(mode);
        c.set_state(v1::CHANNEL_ACTIVE);
        return c;
    }

    // The mirror as the test says, keeping what it already holds.
    void mirror(OpenSession& s, const std::function<void(MirrorState&)>& edit) {
        MirrorState m = s.fields().state;
        edit(m);
        s.store(Field::state, s.f_.state, m);
    }
    // dev_1 with the capture (and the channel, when it has an id) in the mirror, both held.
    void holding(OpenSession& s, const v1::Capture& cap, const v1::Channel& ch = v1::Channel()) {
        mirror(s, [&](MirrorState& m) {
            m.devices.push_back(radio(cap.device_id()));
            m.captures.push_back(cap);
            if (!ch.channel_id().empty()) {
                m.channels.push_back(ch);
            }
        });
        HeldObject<v1::Capture> c;
        c.adopted(cap.capture_id(), h.now());
        s.store(Field::heldCapture, s.f_.heldCapture, c);
        if (!ch.channel_id().empty()) {
            HeldObject<v1::Channel> held;
            held.adopted(ch.channel_id(), h.now());
            s.store(Field::heldChannel, s.f_.heldChannel, held);
        }
    }
    // The mirror moves the capture, as the daemon's event would.
    void moveCapture(OpenSession& s, uint64_t centre, std::optional<uint64_t> rate = std::nullopt) {
        mirror(s, [&](MirrorState& m) {
            std::vector<v1::Capture> caps(m.captures.begin(), m.captures.end());
            for (auto& c : caps) {
                c.set_center_hz(centre);
                if (rate) {
                    c.set_sample_rate(*rate);
                }
            }
            m.captures = {};
            for (const auto& c : caps) {
                m.captures.push_back(c);
            }
        });
    }

    template <class T> void await(const Task<T>& task) {
        ASSERT_TRUE(h.queue->runUntil([&] { return task.done(); }, std::chrono::seconds(20)));
    }
    // Every write the writer has sent once n have arrived.
    std::vector<v1::ParamWrite> sent(size_t n) {
        EXPECT_TRUE(stream.awaitWrites(n)) << "only " << stream.writes().size() << " writes";
        return stream.writes();
    }
    // The writes as "<target> <param>=<value>".
    static std::vector<std::string> words(const std::vector<v1::ParamWrite>& writes) {
        std::vector<std::string> out;
        for (const auto& w : writes) {
            std::string v;
            switch (w.param_case()) {
            case v1::ParamWrite::kCenterHz: v = "center_hz=" + std::to_string(w.center_hz()); break;
            case v1::ParamWrite::kCaptureSampleRate: v = "rate=" + std::to_string(w.capture_sample_rate()); break;
            case v1::ParamWrite::kOffsetHz: v = "offset_hz=" + std::to_string(w.offset_hz()); break;
            case v1::ParamWrite::kBandwidthHz: v = "bandwidth_hz=" + std::to_string(w.bandwidth_hz()); break;
            case v1::ParamWrite::kMode: v = "mode=" + v1::DemodMode_Name(w.mode()); break;
            case v1::ParamWrite::kSquelchAutoDb: v = "squelch_auto_db=" + std::to_string(w.squelch_auto_db()); break;
            case v1::ParamWrite::kGain:
                v = "gain=" + w.gain().element() + ":" + (w.gain().auto_() ? std::string("auto") : std::to_string(w.gain().db()));
                break;
            default: v = "other"; break;
            }
            out.push_back(w.target_id() + " " + v);
        }
        return out;
    }
    // Runs what is due now, then lets the virtual clock go on until nothing is left.
    void drain() { h.queue->advance(std::chrono::seconds(10)); }
    std::vector<std::string> lines(const std::string& category) const { return h.log->linesOf(category); }
};

} // namespace corvane::app::testing

// corv state's tree: a snapshot of 50 radios, each tuned, with 200 channels and their sinks.
#include "internal/cli/shell/StateTree.hpp"
#include "internal/ui/Style.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

namespace v1 = corvane::v1;
using namespace corvane::tools;

// Times the state tree on a made-up snapshot, once as finished text and once as grouped nodes
// only, so the difference shows roughly what the writing costs. Each radio gets one capture, and
// channels and sinks hang off the captures by identifier. The snapshot is built once per
// benchmark, ahead of the timed loop. devices must be above zero when there are channels, since
// they are dealt out by remainder.
v1::GetStateResponse largeState(int devices, int channels) {
    v1::GetStateResponse st;
    v1::ClientInfo by;
    by.set_client_id("cli_01JAAAAAAAAAAAAAAAAAAAAAAA");
    by.set_kind("cli");
    by.set_label("corv");
    for (int i = 0; i < devices; ++i) {
        const std::string n = std::to_string(i);
        auto* d = st.add_devices();
        d->set_device_id("dev_01JDEVICE" + n);
        d->set_driver(i % 2 ? "rtlsdr" : "rtltcp");
        d->set_model("RTL2838UHIDIR " + n);
        d->set_serial("0000000" + n);
        d->set_state(v1::IN_USE);
        auto* r = d->add_tuning_ranges();
        r->set_min_hz(24000000);
        r->set_max_hz(1766000000);
        auto* g = d->add_gain_elements();
        g->set_name("TUNER");
        g->set_max_db(49.6);
        auto* c = st.add_captures();
        c->set_capture_id("cap_01JCAPTURE" + n);
        c->set_device_id(d->device_id());
        // Captures are 100 kHz apart, from 144 MHz up to 148.9 MHz for the fiftieth. The ull
        // suffix makes the product 64-bit.
        c->set_center_hz(144000000 + 100000ull * i);
        c->set_sample_rate(2048000);
        c->set_state(v1::CAPTURE_ACTIVE);
        *c->mutable_created_by() = by;
        auto* gs = c->add_gains();
        gs->set_element("TUNER");
        gs->set_db(29.7);
    }
    for (int i = 0; i < channels; ++i) {
        const std::string n = std::to_string(i);
        auto* ch = st.add_channels();
        ch->set_channel_id("ch_01JCHANNEL" + n);
        // Deals channels out in turn: 200 over 50 captures gives four each, and channel 53 lands
        // on capture 3.
        ch->set_capture_id(st.captures(i % devices).capture_id());
        // Offsets run from -250000 to 237500 Hz in 12.5 kHz steps and start over after 40
        // channels, well inside the 2.048 MHz sample rate.
        ch->set_offset_hz(12500 * (i % 40) - 250000);
        ch->set_bandwidth_hz(12500);
        ch->set_mode(v1::NFM);
        // Every third channel, starting with the first, has NaN in place of a squelch level, so
        // the tree meets both cases.
        ch->set_squelch_db(i % 3 ? -40.0 : std::nan(""));
        ch->set_state(v1::CHANNEL_ACTIVE);
        *ch->mutable_owner() = by;
        auto* s = st.add_sinks();
        s->set_sink_id("sink_01JSINK" + n);
        // The identifier is the sink's only link to its channel, so it is copied from the channel
        // just added.
        s->set_channel_id(ch->channel_id());
        // Calling the mutable accessor is enough: it marks the empty message as present.
        s->mutable_system_audio();
    }
    return st;
}

void BM_RenderStateTree(benchmark::State& state) {
    const v1::GetStateResponse snapshot = largeState(50, 200);
    ui::Style style;
    style.color = true;
    style.profile = 2;
    style.unicode = true;
    style.width = 100;
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = cli::renderStateTree(style, snapshot);
        // Summed over all passes, so the total is reported without multiplying by the iteration
        // count.
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RenderStateTree)->Unit(benchmark::kMicrosecond);

// The grouping alone, without writing the text.
void BM_StateNodes(benchmark::State& state) {
    const v1::GetStateResponse snapshot = largeState(50, 200);
    ui::Style style;
    style.color = true;
    style.profile = 2;
    for (auto _ : state) {
        auto forest = cli::stateNodes(style, snapshot);
        benchmark::DoNotOptimize(forest);
    }
}
BENCHMARK(BM_StateNodes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

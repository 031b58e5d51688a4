// The terminal charts: one picture of each view from a realistic row, and the fft command's two
// output forms (binary records against a plain copy of the same bytes, JSON rows in bins a second).
#include "internal/cli/charts/FFTRecords.hpp"
#include "internal/cli/charts/LevelsView.hpp"
#include "internal/cli/charts/PhosphorView.hpp"
#include "internal/cli/charts/ScopeView.hpp"
#include "internal/cli/charts/SpectrumView.hpp"
#include "internal/cli/charts/WaterfallView.hpp"
#include "internal/cli/shell/plots/FFTRows.hpp"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace cli = corvane::tools::cli;
namespace ui = corvane::tools::ui;

// Times the terminal chart renderers and the fft command's two output writers on synthetic input.
// Input and view are built ahead of the timed loop, and the finished text goes to DoNotOptimize so
// that the work cannot be dropped. The spectrum, waterfall and JSON cases share one synthetic row,
// while the scope cases share one tone. The record writer and its memcpy yardstick count the same
// bytes per pass, and the JSON row and its to_chars floor count bins, so the rates within a pair
// compare directly.
ui::Style truecolor(int width) {
    ui::Style s;
    s.color = true;
    s.profile = 3;
    s.unicode = true;
    s.width = width;
    return s;
}

// A noise floor around -95 dBFS with three carriers, as the demo recording shows.
std::vector<double> demoRow(size_t bins) {
    std::vector<double> row(bins);
    for (size_t i = 0; i < bins; ++i) {
        // The two waves together stay within 5 dB of -95, so the noise lies between -100 and -90
        // and is the same on every run.
        row[i] =
            -95 + 3 * std::sin(static_cast<double>(i) * 0.37) + 2 * std::cos(static_cast<double>(i) * 1.3);
    }
    // With 1024 bins the carriers start at bins 204, 512 and 768, and each steps down over four
    // bins: -30, -36, -42, -48.
    for (size_t at : {bins / 5, bins / 2, bins * 3 / 4}) {
        // The check on at + k keeps a short row in range; with 2 bins the last two carriers both
        // start at bin 1 and write one bin each.
        for (size_t k = 0; k < 4 && at + k < bins; ++k) {
            row[at + k] = -30 - 6 * static_cast<double>(k);
        }
    }
    return row;
}

void BM_SpectrumRender(benchmark::State& state) {
    const std::vector<double> row = demoRow(1024);
    cli::SpectrumView view(truecolor(80), 80, true, 446100000, true);
    // Floor and peaks are worked out once, ahead of the loop, so the time is that of render alone.
    const double floor = cli::medianDb(row);
    // With the median near -95 the last argument comes to about -80, above the noise's top of -90
    // and below the weakest carrier bin at -48.
    const auto peaks = cli::loudestBins(row, 446100000, 960000, 5, floor + 15);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string picture = view.render(row, 446100000, 960000, peaks, floor);
        // Overwritten rather than summed: the input does not change between passes, so the last
        // picture's size serves as the size per frame.
        bytes = picture.size();
        benchmark::DoNotOptimize(picture.data());
    }
    state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SpectrumRender)->Unit(benchmark::kMicrosecond);

void BM_WaterfallLine(benchmark::State& state) {
    const std::vector<double> row = demoRow(1024);
    cli::WaterfallView view(truecolor(80), 80, 0, 446100000, 960000, 1024);
    // Called once outside the loop, so only row() is timed.
    view.holdFloor(row);
    for (auto _ : state) {
        const std::string line = view.row(row, 12.5);
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(BM_WaterfallLine)->Unit(benchmark::kMicrosecond);

void BM_PhosphorRender(benchmark::State& state) {
    corvane::tools::PersistenceHistogram h;
    h.Bins = 256;
    h.Levels = 32;
    // Bins is widened before the multiplication; 256 bins by 32 levels gives 8192 counts.
    h.Counts.resize(size_t{h.Bins} * h.Levels);
    for (size_t i = 0; i < h.Counts.size(); ++i) {
        // The multiplier scatters the counts without a random generator, so every run draws the
        // same picture. The remainder stays within 0 to 999 and fits 16 bits; i = 1 gives 761.
        h.Counts[i] = static_cast<uint16_t>((i * 2654435761u) % 1000);
    }
    const cli::PhosphorView view(truecolor(80), 80, 0, 446100000, 960000, -100, 50, 20);
    for (auto _ : state) {
        const std::string picture = view.render(h);
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(BM_PhosphorRender)->Unit(benchmark::kMicrosecond);

// 40 ms of a 1 kHz tone at 48 kHz, and the twice-as-long buffer the trigger searches.
std::vector<float> tone(size_t n) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        // Dividing by 48 gives one cycle every 48 samples, so 1920 samples hold 40 whole cycles.
        // The phase of 0.3 starts the buffer at about 0.118 instead of on a zero crossing.
        out[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * static_cast<double>(i) / 48 + 0.3));
    }
    return out;
}

void BM_ScopeBraille(benchmark::State& state) {
    cli::ScopeFrame frame;
    frame.samples = tone(1920);
    frame.tap = "demod";
    // Must agree with the sample count: 1920 samples at 48 a millisecond are 40 ms.
    frame.windowMs = 40;
    frame.scale = 0.5;
    frame.what = "446.163 MHz NFM";
    frame.fullScaleHz = 2500;
    frame.tuningHz = 12;
    const cli::ScopeView view(truecolor(80), 80, {true, 1}, true);
    for (auto _ : state) {
        const std::string picture = view.render(frame);
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(BM_ScopeBraille)->Unit(benchmark::kMicrosecond);

// With 3840 samples and a 1920-sample window, a window that starts anywhere in the first half
// still fits in the buffer.
void BM_ScopeTrigger(benchmark::State& state) {
    const std::vector<float> buffer = tone(3840);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cli::scopeTrigger(buffer, 1920));
    }
}
BENCHMARK(BM_ScopeTrigger)->Unit(benchmark::kMicrosecond);

// Times the whole step from spectrum bins to picture: a level for each band, the frame's advance,
// then the drawing.
void BM_LevelsRow(benchmark::State& state) {
    std::vector<double> bins(1024);
    for (size_t i = 0; i < bins.size(); ++i) {
        // Levels swing between -90 and -50 about every 126 bins, so the bands get different
        // values.
        bins[i] = -70 + 20 * std::sin(static_cast<double>(i) * 0.05);
    }
    const cli::LevelsView view(truecolor(100), 100, 12, true, false);
    cli::LevelsFrame frame;
    // The view decides how many bands there are, so the frame's bars and the levels below are
    // sized from it and share its indexes.
    frame.bands.assign(view.bands().size(), cli::LevelsBar{});
    frame.what = "446.163 MHz NFM";
    frame.rmsDb = -20;
    frame.peakDb = -12;
    std::vector<double> levels(view.bands().size());
    for (auto _ : state) {
        for (size_t b = 0; b < levels.size(); ++b) {
            // 1024 bins over 24000 Hz make each bin 23.4375 Hz wide.
            levels[b] = cli::levelsBandDb(bins, 24000.0 / 1024, view.bands()[b]);
        }
        // The frame outlives the loop, so whatever advance leaves in it carries into the next
        // pass. The step is a fixed 0.05 s, whatever time the pass really took.
        frame.advance(levels, cli::Seconds{0.05}, true);
        const std::string picture = view.render(frame);
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(BM_LevelsRow)->Unit(benchmark::kMicrosecond);

// The records corv fft writes, and memcpy of the same bytes as the yardstick.
std::string f32Payload(size_t bins) {
    std::string payload(bins * 4, '\0');
    for (size_t i = 0; i < bins; ++i) {
        // Levels repeat every 17 bins, from -95 up to -79.
        const float v = -95.0f + static_cast<float>(i % 17);
        // Copied as raw bytes, so the payload holds the floats in the host's byte order.
        std::memcpy(payload.data() + 4 * i, &v, 4);
    }
    return payload;
}

void BM_RecordWrite(benchmark::State& state) {
    const std::string payload = f32Payload(1024);
    std::string out;
    // Room for all 64 records is set aside first, so growing the string does not count towards the
    // time.
    out.reserve(64 * (payload.size() + cli::kFFTRecordHeader));
    // Runs on across passes, so no two records carry the same sequence number.
    uint64_t seq = 0;
    for (auto _ : state) {
        out.clear();
        for (int i = 0; i < 64; ++i) {
            benchmark::DoNotOptimize(cli::appendFFTRecord(out, 1024, ++seq, payload, false));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64 *
                            static_cast<int64_t>(payload.size() + cli::kFFTRecordHeader));
}
BENCHMARK(BM_RecordWrite);

void BM_RecordMemcpy(benchmark::State& state) {
    const std::string payload = f32Payload(1024);
    const size_t record = payload.size() + cli::kFFTRecordHeader;
    std::string source(record, '\1');
    std::string out(64 * record, '\0');
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            // Copies land back to back, as the appended records do in BM_RecordWrite.
            std::memcpy(out.data() + i * record, source.data(), record);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64 * static_cast<int64_t>(record));
}
BENCHMARK(BM_RecordMemcpy);

void BM_FFTRowJSON(benchmark::State& state) {
    const std::vector<double> row = demoRow(1024);
    std::vector<double> bins(row.size());
    for (size_t i = 0; i < row.size(); ++i) {
        bins[i] = static_cast<float>(row[i]); // the levels as a DB_F32 stream delivers them
    }
    corvane::v1::Frame frame;
    frame.set_seq(42);
    frame.mutable_time()->set_sample_index(9600000);
    corvane::v1::StreamDescriptor desc;
    desc.set_center_hz(446100000);
    desc.set_span_hz(960000);
    std::string line;
    for (auto _ : state) {
        // Emptied on each pass so that the line holds one row and does not grow with the iteration
        // count.
        line.clear();
        benchmark::DoNotOptimize(cli::appendFFTRow(line, frame, desc, bins).ok());
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bins.size()));
}
BENCHMARK(BM_FFTRowJSON);

// The floor under FFTRowJSON: the same levels through std::to_chars alone, shortest round-trip
// decimals with commas between, which the row's format asks for every bin.
void BM_FFTRowToChars(benchmark::State& state) {
    const std::vector<double> row = demoRow(1024);
    std::vector<double> bins(row.size());
    for (size_t i = 0; i < row.size(); ++i) {
        // A float widened to double often needs more digits than the float itself: 0.1f prints as
        // 0.10000000149011612. Skipping this step would make the floor look cheaper than the row
        // it is compared with.
        bins[i] = static_cast<float>(row[i]);
    }
    std::string line;
    // These levels lie between -100 and -30, so sign, point and digits stay well under 64
    // characters.
    char digits[64];
    for (auto _ : state) {
        line.clear();
        for (const double v : bins) {
            const auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed);
            // to_chars writes no terminating zero, so the end comes from r.ptr.
            line.append(digits, r.ptr);
            line += ',';
        }
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bins.size()));
}
BENCHMARK(BM_FFTRowToChars);

} // namespace

BENCHMARK_MAIN();

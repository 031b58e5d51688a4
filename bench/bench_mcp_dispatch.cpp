// The MCP layer's own cost per message: a tune tools/call line read, checked against its argument
// record and answered, beside nlohmann's bare parse and dump of the same line; and the tools/list
// answer of a catalogue the size of corv mcp's; and the snapshot chart of a 1024-bin row drawn and
// encoded, beside a bare libpng encoding of the same canvas.
#include "internal/cli/mcp/McpPng.hpp"
#include "internal/mcp/JsonRpc.hpp"
#include "internal/mcp/Schema.hpp"
#include "internal/mcp/Server.hpp"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace corvane::tools::mcp;

// The two raw literals join into one line with no newline between them. Every argument key is a
// name from tuneFields(), while bandwidth, gain and audio are left out, so the check meets both
// given and omitted fields. The _meta object lies beside arguments, so it is parsed and dumped but
// not handed to the check.
const std::string kTuneLine =
    R"({"jsonrpc":"2.0","id":42,"method":"tools/call","params":{"name":"tune","arguments":{"frequency":"146.52",)"
    R"("mode":"nfm","squelch":"auto","device":"2","keep":false,"take_over":false},"_meta":{"progressToken":7}}})";

// The list is built on the first call and shared by reference afterwards, so of the checks timed
// in BM_ParseCheckDump only the first pays for building it.
const Fields& tuneFields() {
    static const Fields f = {
        {"frequency", FieldKind::Text, "where to listen", false},
        {"mode", FieldKind::Text, "how to decode"},
        {"bandwidth", FieldKind::Text, "channel width"},
        {"squelch", FieldKind::Text, "mute below this level"},
        {"gain", FieldKind::Text, "receiver gain"},
        {"device", FieldKind::Text, "which radio"},
        {"audio", FieldKind::Flag, "also play it"},
        {"keep", FieldKind::Flag, "leave it running"},
        {"take_over", FieldKind::Flag, "move the radio anyway"},
    };
    return f;
}

void BM_BareParseDump(benchmark::State& state) {
    for (auto _ : state) {
        nlohmann::json msg = nlohmann::json::parse(kTuneLine);
        benchmark::DoNotOptimize(msg.dump());
    }
}
BENCHMARK(BM_BareParseDump);

void BM_ParseCheckDump(benchmark::State& state) {
    for (auto _ : state) {
        // The false turns exceptions off, so bad JSON would come back as a discarded value instead
        // of a throw. The constant line is valid, so msg is an object when it is indexed.
        Json msg = Json::parse(kTuneLine, nullptr, false);
        // Being const, params uses the lookup that does not insert, and that lookup requires the
        // key to exist. An edit of kTuneLine must therefore keep "arguments".
        const Json& params = msg["params"];
        auto why = checkArguments(tuneFields(), params["arguments"]);
        benchmark::DoNotOptimize(why);
        benchmark::DoNotOptimize(dumpLine(msg));
    }
}
BENCHMARK(BM_ParseCheckDump);

void BM_ToolsListAnswer(benchmark::State& state) {
    Server server({"corvane", "Corvane SDR", "0"}, "");
    const std::string description(400, 'd');
    // Names run from tool_100 to tool_128, so they are distinct and equally long. The descriptions
    // alone add 29 * 400 = 11,600 characters to each answer.
    for (int i = 0; i < 29; ++i) {
        Tool t;
        t.name = "tool_" + std::to_string(100 + i);
        t.description = description;
        t.fields = tuneFields();
        server.addTool(t);
    }
    const Json id = 1;
    for (auto _ : state) {
        // toolList() is called inside the loop, so its cost is timed along with the wrapping and
        // the dump.
        benchmark::DoNotOptimize(dumpLine(resultMessage(id, server.toolList())));
    }
}
BENCHMARK(BM_ToolsListAnswer)->Unit(benchmark::kMicrosecond);

// A 1024-bin row of noise about -95 dBFS with three carriers, as a snapshot of 2.4 MHz would show.
struct ChartRow {
    std::vector<double> bins;
    std::vector<corvane::tools::cli::Peak> peaks;
    uint64_t centerHz = 146'000'000;
    uint64_t spanHz = 2'400'000;
};

const ChartRow& chartRow() {
    static const ChartRow row = [] {
        ChartRow r;
        uint32_t seed = 12345;
        for (int i = 0; i < 1024; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same row in
            // every run.
            seed = seed * 1664525u + 1013904223u;
            // The top byte is 0 to 255, so the noise spans -95 to about -87.03.
            double v = -95.0 + static_cast<double>(seed >> 24) / 32.0;
            for (int c : {200, 512, 801}) {
                // Each carrier falls 2 dB per bin from its -40 top. It covers the noise up to 23
                // bins away (-86) and has no effect from 28 bins on (-96).
                v = std::max(v, -40.0 - 2.0 * std::abs(i - c));
            }
            r.bins.push_back(v);
        }
        const double binHz = static_cast<double>(r.spanHz) / 1024.0;
        const double left = static_cast<double>(r.centerHz - r.spanHz / 2);
        for (int c : {200, 512, 801}) {
            // The half bin puts the peak at its bin's middle. With 2343.75 Hz per bin, bin 512
            // gives 144,800,000 + 1,201,171.875, cut to 146,001,171 Hz.
            r.peaks.push_back({static_cast<uint64_t>(left + (c + 0.5) * binHz), -40.0});
        }
        return r;
    }();
    return row;
}

void BM_RenderSpectrumPNG(benchmark::State& state) {
    const ChartRow& r = chartRow();
    for (auto _ : state) {
        auto png = corvane::tools::cli::renderSpectrumPNG(r.bins, r.centerHz, r.spanHz, r.peaks, r.centerHz, NAN);
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_RenderSpectrumPNG)->Unit(benchmark::kMillisecond);

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// libpng's defaults into memory; nothing here changes after the jump point.
bool bareWrite(png_structp png, png_infop info, const corvane::tools::cli::Canvas& canvas, png_bytepp rows,
               std::string* out) {
    // A libpng error jumps back here and setjmp returns a second time, now nonzero. The output
    // string and the row list belong to the caller, so the jump skips no destructor of theirs.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, out, appendBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width), static_cast<png_uint_32>(canvas.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // This call already emits bytes, so the write function and the header must be set before it.
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// The finished canvas encoded bare: the floor the chart's own cost stands on.
void BM_BarePNGEncode(benchmark::State& state) {
    const ChartRow& r = chartRow();
    // Drawn once, outside the timed loop, with the same arguments as BM_RenderSpectrumPNG, so that
    // both encode the same picture.
    const auto canvas =
        corvane::tools::cli::drawSpectrum(r.bins, r.centerHz, r.spanHz, r.peaks, r.centerHz, NAN);
    std::vector<png_bytep> rows(static_cast<size_t>(canvas.height));
    for (int y = 0; y < canvas.height; ++y) {
        // Each row pointer aims into canvas.rgba at 4 bytes a pixel, so the canvas must outlive
        // the loop. The cast only satisfies libpng's non-const row type.
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(
            &canvas.rgba[static_cast<size_t>(y) * static_cast<size_t>(canvas.width) * 4]);
    }
    for (auto _ : state) {
        std::string out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        const bool ok = bareWrite(png, info, canvas, rows.data(), &out);
        // Freed before the result is looked at, so a failed encoding releases both structs too.
        png_destroy_write_struct(&png, &info);
        if (!ok) {
            state.SkipWithError("libpng failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BarePNGEncode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

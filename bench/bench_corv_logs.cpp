// The daemon log reader: parsing lines, and rendering a log for a terminal through the relay.
#include "internal/cli/daemon/LogReader.hpp"
#include "internal/ui/Style.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using namespace corvane::tools;

// Times the daemon log reader one line at a time and over a whole file. Both cases draw on these
// five lines, which mix two timestamp forms, several levels and a line with no prefix at all. The
// file case writes them to a temporary file, then rewinds it on each pass and relays it into a
// stream that discards its input, so the terminal's own speed plays no part.
const std::vector<std::string>& sampleLines() {
    static const std::vector<std::string> lines = {
        "2026-03-01T09:15:02+0100 info corvane.daemon: [CorvaneDaemon] listening on /home/u/.local/share/"
        "Corvane/corvane.sock",
        "2026-03-01T09:15:03+0100 debug corvane.devices: [devices] enumerated 2 radios in 12 ms",
        "2026-03-01T09:15:04+0100 warning corvane.store: [sql] slow write of 4096 bytes",
        "2026-03-01 09:15:05 ERROR corvane.capture: capture cap_01J8 stopped: device unplugged",
        "a line a plug-in printed as it was",
    };
    return lines;
}

void BM_ParseLogLine(benchmark::State& state) {
    const auto& lines = sampleLines();
    cli::LogLine out;
    size_t i = 0;
    for (auto _ : state) {
        // Lines are taken in turn, so the time is an average over the five shapes. The same
        // LogLine is filled again on each pass.
        benchmark::DoNotOptimize(cli::parseLogLine(lines[i++ % lines.size()], out));
        benchmark::DoNotOptimize(out.msg.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ParseLogLine);

// A stream buffer that drops everything, as /dev/null would.
class NullBuf : public std::streambuf {
protected:
    // The buffer has no put area, so single characters arrive here; handing the character back
    // instead of eof reports success.
    int_type overflow(int_type c) override { return c; }
    // Claims all n characters; a smaller count would put the stream into a failed state.
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Renders a ~16 MB log file, coloured, the way corv daemon logs does on a terminal.
void BM_RelayLog(benchmark::State& state) {
    // A writable array, because mkstemp replaces the X's in place and unlink needs the final name.
    char path[] = "/tmp/corv-bench-log-XXXXXX";
    const int fd = ::mkstemp(path);
    std::string chunk;
    // Whole sets of lines are added until 1 MiB is reached, so the chunk ends on a newline and the
    // 16 copies join without splitting a line.
    while (chunk.size() < (1 << 20)) {
        for (const auto& l : sampleLines()) {
            chunk += l + "\n";
        }
    }
    size_t lines = 0;
    for (int i = 0; i < 16; ++i) {
        // A short write counts as a failure too, as the totals below assume full chunks.
        if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
            state.SkipWithError("cannot write the log");
            break;
        }
        for (char c : chunk) {
            lines += c == '\n';
        }
    }
    ui::Style st;
    st.color = true;
    st.profile = 1;
    st.unicode = true;
    st.width = 120;
    NullBuf null;
    std::ostream out(&null);
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        // A new relay on each pass, so nothing carries over from the previous reading of the file.
        cli::LogRelay relay(st, out);
        // A true result means the copy failed.
        if (relay.copy(fd)) {
            state.SkipWithError("copy failed");
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size() * 16));
    ::close(fd);
    ::unlink(path);
}
BENCHMARK(BM_RelayLog)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

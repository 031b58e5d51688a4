// Our decoders against the Debian decoders on the same files. The peers run as children (their CPU
// time from wait4); ours run in this process over the same samples (thread CPU time). Prints
// counts and ratios; exits 2 when a count or a ratio misses its bound, 1 when a file cannot be made.
//
//     bench_decoder_peers [--dir DIR] [--runs N]
//
// DIR keeps the generated files (a fresh temporary directory otherwise, removed at the end).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <volk/volk.h>

#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/ais/AisDecoder.hpp"
#include "pkg/decoders/aprs/AprsDecoder.hpp"
#include "pkg/decoders/iqstat/IQStatDecoder.hpp"
#include "pkg/decoders/same/SameDecoder.hpp"

// Generates test signals, has the peers and our decoders read the same material, and turns the
// comparison into printed lines and pass or miss marks. Each scenario function first makes its
// files through make, then takes peer results from runPeer and our results from feedOurs, and
// hands its conditions to a shared Verdict. A scenario returns false only when a file could not be
// made, while a missed bound is remembered in the Verdict. The I/Q comparison needs no files and
// times two computations inside this process. main runs the scenarios in order and derives the
// exit code from both outcomes.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace plugin = corvane::tools::plugin;

// What one finished child left behind. The status stays -1 when no child was started or waited
// for, so that case never looks like a clean exit with 0.
struct Child {
    std::string out;
    double cpuSeconds = 0;
    int status = -1;
};

// Runs `argv` with standard output captured and standard error discarded.
Child run(const std::vector<std::string>& argv) {
    Child child;
    int fds[2];
    // Close-on-exec keeps both original pipe ends out of the child. The copy that the dup2 action
    // below places on descriptor 1 does not inherit the flag, so the child's standard output stays
    // open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pointers refer to the strings in argv, which outlive the spawn call. The array must end
    // in a null pointer, as for any exec.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    // The p variant looks the program up in PATH, so callers can pass bare names such as "sox". It
    // returns an error number, with 0 for success. The parent's write end is closed right after
    // this, because the read loop below would never see end of file while it stayed open.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return child;
    }
    char buffer[65536];
    // Drains the pipe to its end before waiting. Waiting first could hang for good: a child that
    // fills the pipe blocks in write and never exits.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        child.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports usage for this one child, unlike getrusage with RUSAGE_CHILDREN, which adds up
    // all children reaped so far. The figure covers the whole process, so program start and file
    // reading count as well as decoding.
    if (::wait4(pid, &status, 0, &usage) == pid) {
        // A child killed by a signal gets 128 plus the signal number, as in a shell: SIGKILL (9)
        // gives 137.
        child.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // User and system time together, with the microseconds scaled to seconds: 1 s user plus
        // 250,000 us system gives 1.25.
        child.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return child;
}

// Runs a generator or converter for its side effect only: the captured output is dropped, and any
// status but 0 counts as failure, including the -1 of a program that could not be started.
bool make(const std::vector<std::string>& argv) {
    const auto child = run(argv);
    if (child.status != 0) {
        std::fprintf(stderr, "decoder_peers: %s failed (status %d)\n", argv[0].c_str(), child.status);
        return false;
    }
    return true;
}

// Counts only the calling thread's CPU, so time spent waiting or preempted is left out. Work that
// a decoder handed to another thread would not show here.
double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<float> readFloats(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Integer division drops an incomplete float at the end: 10 bytes give 2 samples. A file that
    // cannot be opened gives an empty vector.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The same file as mono float samples, through sox, which reads any WAV.
std::vector<float> samplesOf(const fs::path& wav) {
    // The raw copy lands beside its source under the same stem, so aprs.wav becomes aprs.f32.
    const fs::path raw = fs::path(wav).replace_extension(".f32");
    // -D turns off sox's dithering, so no random noise is added and repeated conversions give the
    // same samples. An empty result does not stop the scenario: feedOurs then has nothing to feed,
    // our count stays 0 and the count checks miss.
    if (!make({"sox", "-D", wav.string(), "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1",
               raw.string()})) {
        return {};
    }
    return readFloats(raw);
}

// records counts every record delivered, while raws keeps only the distinct raw texts, so a
// repeated record raises the first and not the second.
struct Ours {
    std::size_t records = 0;
    std::set<std::string> raws;
    double cpuSeconds = 0;
};

// The decoder fed in frames of 4,096 samples as plugfeed sends them; the least CPU of `runs`.
Ours feedOurs(const std::function<std::unique_ptr<plugin::Decoder>()>& make,
              const std::vector<float>& samples, int runs) {
    Ours best;
    for (int r = 0; r < runs; ++r) {
        Ours ours;
        // A fresh decoder per run, so no state carries over from one run to the next. It is built
        // before the clock starts, so its set-up is not in the measured time, whereas the work of
        // the sink is.
        auto decoder = make();
        const plugin::RecordSink sink = [&](const corvane::v1::DecodeRecord& record) {
            ++ours.records;
            ours.raws.insert(record.raw());
        };
        const double start = threadCpuSeconds();
        for (std::size_t at = 0; at < samples.size(); at += 4096) {
            // The last frame may be short: 10,000 samples go in as 4,096, 4,096 and 1,808.
            const std::size_t n = std::min<std::size_t>(4096, samples.size() - at);
            decoder->feed(std::span<const float>(samples.data() + at, n), nullptr, nullptr, sink);
        }
        ours.cpuSeconds = threadCpuSeconds() - start;
        // The first run must be taken unconditionally, since best starts at 0 seconds and no run
        // could be below that. Records and texts come from the same run as the time.
        if (r == 0 || ours.cpuSeconds < best.cpuSeconds) {
            best = std::move(ours);
        }
    }
    return best;
}

// The least CPU of `runs` runs of a peer, with the output of the first.
Child runPeer(const std::vector<std::string>& argv, int runs) {
    // The command is run once even when runs is below 1. Later runs can only lower the time; their
    // output is ignored.
    Child best = run(argv);
    for (int r = 1; r < runs; ++r) {
        const auto again = run(argv);
        best.cpuSeconds = std::min(best.cpuSeconds, again.cpuSeconds);
    }
    return best;
}

// Counts occurrences that do not overlap. The search text must not be empty, because its length is
// what moves the search forward.
std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// Distinct SAME headers in a peer's output: "ZCZC-" up to the end of its line.
std::set<std::string> headersIn(const std::string& text) {
    std::set<std::string> headers;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find("ZCZC-"); at != std::string::npos) {
            auto header = line.substr(at);
            // Strips trailing spaces, carriage returns and escape characters, so that the same
            // header printed with different line endings is one entry in the set and can equal the
            // sent text. The search always finds something, as the text starts with "ZCZC-".
            header.erase(header.find_last_not_of(" \r\x1b") + 1);
            headers.insert(header);
        }
    }
    return headers;
}

// atest's own count: "<n> packets decoded in".
std::size_t atestPackets(const std::string& text) {
    // Takes the last match, so earlier output containing the same words does not count.
    const auto at = text.rfind(" packets decoded in");
    if (at == std::string::npos) {
        return 0;
    }
    // Walks back over the digits before the match. In "\n97 packets decoded in" the match is at 3,
    // the last character that is no digit is at 0, so begin is 1 and strtoull reads 97, stopping
    // at the space.
    auto begin = text.find_last_not_of("0123456789", at - 1);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return static_cast<std::size_t>(std::strtoull(text.c_str() + begin, nullptr, 10));
}

// Collects the outcome of all scenarios. Once a check has missed, missed() stays true whatever
// passes later.
class Verdict {
public:
    void check(bool ok, const char* what) {
        std::printf("  %-4s %s\n", ok ? "ok" : "MISS", what);
        missed_ = missed_ || !ok;
    }
    bool missed() const { return missed_; }

private:
    bool missed_ = false;
};

// For the printed figures only; the checks compare the measured values directly. A zero divisor
// gives 0 instead of infinity or NaN, so a printed 0 can mean that there was no measurement.
double ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

bool aprs(const fs::path& dir, int runs, Verdict& verdict) {
    const auto wav = dir / "aprs.wav";
    const auto raw22 = dir / "aprs22.raw";
    // The order matters: sox reads the WAV that gen_packets has just written, and the || skips it
    // when the first step failed. The second file is the 16-bit mono stream at 22,050 Hz that
    // multimon-ng expects as raw input.
    if (!make({"gen_packets", "-n", "100", "-r", "48000", "-o", wav.string()}) ||
        !make({"sox", "-D", wav.string(), "-r", "22050", "-t", "raw", "-e", "signed", "-b", "16", "-c", "1",
               raw22.string()})) {
        return false;
    }
    const auto samples = samplesOf(wav);
    const auto atest = runPeer({"atest", wav.string()}, runs);
    // atest's best setting: several slicers.
    const auto best = runPeer({"atest", "-P", "E+", wav.string()}, runs);
    const auto mm = runPeer({"multimon-ng", "-q", "-a", "AFSK1200", "-t", "raw", raw22.string()}, runs);
    const auto ours =
        feedOurs([] { return std::make_unique<corvane::tools::aprs::AprsDecoder>(48000); }, samples, runs);
    // The 48,000 here, in the decoder's constructor and in the -r option must agree; otherwise the
    // decoder would run at the wrong rate and the real-time factor would be off.
    const double audio = static_cast<double>(samples.size()) / 48000;
    const std::size_t atestCount = atestPackets(atest.out);
    const std::size_t bestCount = atestPackets(best.out);
    const std::size_t mmCount = countOf(mm.out, "AFSK1200:");
    std::printf("APRS, gen_packets -n 100 (%.1f s of audio at 48 kHz)\n", audio);
    std::printf("  records: ours %zu, atest %zu, atest -P E+ %zu, multimon-ng %zu (22,050 Hz copy)\n",
                ours.records, atestCount, bestCount, mmCount);
    std::printf("  CPU: ours %.4f s (%.0fx real time), atest %.4f s, multimon-ng %.4f s; ours/atest %.3f, "
                "ours/multimon-ng %.3f\n",
                ours.cpuSeconds, ratio(audio, ours.cpuSeconds), atest.cpuSeconds, mm.cpuSeconds,
                ratio(ours.cpuSeconds, atest.cpuSeconds), ratio(ours.cpuSeconds, mm.cpuSeconds));
    std::printf("  CPU: atest -P E+ %.4f s; ours/atest -P E+ %.3f\n", best.cpuSeconds,
                ratio(ours.cpuSeconds, best.cpuSeconds));
    // Requiring a count above 0 keeps a peer that failed to start or printed nothing from making
    // this pass, since any count of ours is at least 0.
    verdict.check(atestCount > 0 && ours.records >= atestCount, "records at least atest's");
    verdict.check(bestCount > 0 && ours.records >= bestCount, "records at least atest -P E+'s");
    // With 0.50 s for the peer, ours may take up to 0.05 s.
    verdict.check(ours.cpuSeconds <= best.cpuSeconds / 10, "CPU at most a tenth of atest -P E+'s");
    verdict.check(ours.cpuSeconds <= atest.cpuSeconds / 10, "CPU at most a tenth of atest's");
    verdict.check(ours.cpuSeconds <= mm.cpuSeconds, "CPU at most multimon-ng's on its 22,050 Hz copy");
    return true;
}

bool same(const fs::path& dir, const fs::path& siggen, int runs, Verdict& verdict) {
    const auto wav = dir / "same.wav";
    const auto raw22 = dir / "same22.raw";
    // Each --header adds one alert to the file, so three alerts are sent. Their location lists
    // hold one or two codes, and one alert has a different originator.
    if (!make({CORVANE_PEERS_PYTHON, siggen.string(), "same", "--out", wav.string(), "--attention", "1",
               "--header", "ZCZC-WXR-TOR-024031+0030-1051700-KXXX/NWS-", "--header",
               "ZCZC-WXR-SVR-024005-024510+0100-1051800-KXXX/NWS-", "--header",
               "ZCZC-CIV-EVI-051059+0200-1061200-WXYZ/FM-"}) ||
        !make({"sox", "-D", wav.string(), "-r", "22050", "-t", "raw", "-e", "signed", "-b", "16", "-c", "1",
               raw22.string()})) {
        return false;
    }
    const auto samples = samplesOf(wav);
    const auto atest = runPeer({"atest", "-B", "EAS", wav.string()}, runs);
    const auto mm = runPeer({"multimon-ng", "-q", "-a", "EAS", "-t", "raw", raw22.string()}, runs);
    const auto ours =
        feedOurs([] { return std::make_unique<corvane::tools::same::SameDecoder>(48000); }, samples, runs);
    const double audio = static_cast<double>(samples.size()) / 48000;
    // Distinct headers are counted here without comparing them to what was sent, so a garbled
    // reading counts as an alert of its own. noisySame makes that comparison.
    const auto atestAlerts = headersIn(atest.out).size();
    const auto mmAlerts = headersIn(mm.out).size();
    std::printf("SAME, siggen same: three alerts under rising noise (%.1f s of audio at 48 kHz)\n", audio);
    std::printf("  alerts: ours %zu, atest %zu, multimon-ng %zu\n", ours.records, atestAlerts, mmAlerts);
    std::printf("  CPU: ours %.4f s (%.0fx real time), atest %.4f s, multimon-ng %.4f s; ours/atest %.3f\n",
                ours.cpuSeconds, ratio(audio, ours.cpuSeconds), atest.cpuSeconds, mm.cpuSeconds,
                ratio(ours.cpuSeconds, atest.cpuSeconds));
    // The 1 in the list is a floor: if neither peer reads anything, ours must still deliver at
    // least one record.
    verdict.check(ours.records >= std::max<std::size_t>({atestAlerts, mmAlerts, 1}),
                  "alerts at least atest's and multimon-ng's");
    verdict.check(ours.cpuSeconds <= atest.cpuSeconds / 10, "CPU at most a tenth of atest's");
    return true;
}

// Twenty alerts of our generator's, each header three times, under noise rising to where the
// peers lose several.
std::vector<std::string> noisyHeaders() {
    // events and origins are read in step by k and need an entry for each of the 20 rounds of the
    // loop below; purges is shorter and is cycled through with k % 4.
    const char* events[] = {"TOR", "SVR", "FFW", "WSW", "BZW", "HUW", "TSW", "EVI", "CEM", "SPS",
                            "FRW", "WSA", "SVA", "TOA", "FFA", "HWW", "NPW", "RWT", "DMO", "CAE"};
    const char* origins[] = {"WXR", "WXR", "WXR", "WXR", "WXR", "WXR", "WXR", "CIV", "CIV", "WXR",
                             "CIV", "WXR", "WXR", "WXR", "WXR", "WXR", "WXR", "WXR", "EAS", "CIV"};
    const int purges[] = {15, 30, 100, 200};
    std::vector<std::string> headers;
    for (int k = 0; k < 20; ++k) {
        std::string places;
        // One, two or three locations in turn. For k = 2 the codes are 024011, 124012 and 224013:
        // j raises both the last digits and the leading digit.
        for (int j = 0; j <= k % 3; ++j) {
            char place[8];
            // The largest value stays below 225,000, so six digits and the terminator fit in the 8
            // bytes.
            std::snprintf(place, sizeof place, "%06d", 24000 + 5 * k + j + 1 + j * 100000);
            places += (j > 0 ? "-" : "") + std::string(place);
        }
        char header[96];
        // For k = 2 this gives "ZCZC-WXR-FFW-024011-124012-224013+0100-1021206-KCXX/NWS-". The
        // day, time and station letter all change with k, so no two headers are equal. The time
        // ends at 1257 for k = 19; one more round would give 1260, which is not a valid time.
        std::snprintf(header, sizeof header, "ZCZC-%s-%s-%s+%04d-%03d%04d-K%cXX/NWS-", origins[k], events[k],
                      places.c_str(), purges[k % 4], 100 + k, 1200 + 3 * k, static_cast<char>('A' + k));
        headers.emplace_back(header);
    }
    return headers;
}

// Counts the texts that match a sent header exactly. One wrong character makes a reading count as
// not sent.
std::size_t sentAmong(const std::set<std::string>& read, const std::set<std::string>& sent) {
    return static_cast<std::size_t>(
        std::count_if(read.begin(), read.end(), [&](const std::string& h) { return sent.contains(h); }));
}

bool noisySame(const fs::path& dir, const fs::path& siggen, int runs, Verdict& verdict) {
    const auto wav = dir / "same_noisy.wav";
    const auto raw22 = dir / "same_noisy22.raw";
    const auto headers = noisyHeaders();
    // The two values after --noise-rise are the start and end levels in dB that the heading below
    // prints, so they must be changed together.
    std::vector<std::string> argv = {CORVANE_PEERS_PYTHON, siggen.string(), "same", "--out", wav.string(),
                                     "--noise-rise", "-16", "0"};
    // Repeats the option once per header, in the order of the list, so the later alerts meet the
    // stronger noise.
    for (const auto& h : headers) {
        argv.insert(argv.end(), {"--header", h});
    }
    if (!make(argv) || !make({"sox", "-D", wav.string(), "-r", "22050", "-t", "raw", "-e", "signed", "-b", "16",
                              "-c", "1", raw22.string()})) {
        return false;
    }
    const auto samples = samplesOf(wav);
    const auto atest = runPeer({"atest", "-B", "EAS", wav.string()}, runs);
    const auto mm = runPeer({"multimon-ng", "-q", "-a", "EAS", "-t", "raw", raw22.string()}, runs);
    const auto ours =
        feedOurs([] { return std::make_unique<corvane::tools::same::SameDecoder>(48000); }, samples, runs);
    const double audio = static_cast<double>(samples.size()) / 48000;
    const std::set<std::string> sent(headers.begin(), headers.end());
    const auto atestRead = headersIn(atest.out), mmRead = headersIn(mm.out);
    // Our side is matched by the raw text of its records, the peers by the lines they printed.
    // This works only while raw() holds the header in the sent form, from "ZCZC-" to the closing
    // dash.
    const std::size_t oursRight = sentAmong(ours.raws, sent), atestRight = sentAmong(atestRead, sent),
                      mmRight = sentAmong(mmRead, sent);
    std::printf("SAME, siggen same: 20 alerts under noise rising from -16 to 0 dB (%.1f s of audio at 48 kHz)\n",
                audio);
    std::printf("  headers as sent (of those printed): ours %zu (%zu records), atest %zu (%zu), multimon-ng %zu "
                "(%zu)\n",
                oursRight, ours.records, atestRight, atestRead.size(), mmRight, mmRead.size());
    std::printf("  CPU: ours %.4f s (%.0fx real time), atest %.4f s, multimon-ng %.4f s; ours/atest %.3f, "
                "ours/multimon-ng %.3f\n",
                ours.cpuSeconds, ratio(audio, ours.cpuSeconds), atest.cpuSeconds, mm.cpuSeconds,
                ratio(ours.cpuSeconds, atest.cpuSeconds), ratio(ours.cpuSeconds, mm.cpuSeconds));
    // A strict comparison: a tie misses, and so does the case where nobody reads anything.
    verdict.check(oursRight > std::max(atestRight, mmRight), "more headers as sent than atest's and multimon-ng's");
    // Compares distinct correct texts with all records, so it also misses on a repeat: 15 correct
    // headers with one delivered twice make 16 records against 15.
    verdict.check(oursRight == ours.records, "no header that was not sent");
    verdict.check(ours.cpuSeconds <= mm.cpuSeconds, "CPU at most multimon-ng's on its 22,050 Hz copy");
    return true;
}

// Sets both the number of copies joined and the number printed in the heading.
constexpr int kAisCopies = 100;

bool ais(const fs::path& dir, const fs::path& siggen, int runs, Verdict& verdict) {
    const auto one = dir / "ais1.wav";
    const auto wav = dir / "ais.wav";
    if (!make({CORVANE_PEERS_PYTHON, siggen.string(), "ais", "--out", one.string(), "--offset", "400"})) {
        return false;
    }
    // A hundred copies back to back, so atest's own start does not stand for its decoding.
    std::vector<std::string> concat = {"sox"};
    // Given several inputs, sox joins them in order, and its last file argument is the output.
    // Naming the same file a hundred times therefore repeats it.
    for (int i = 0; i < kAisCopies; ++i) {
        concat.push_back(one.string());
    }
    concat.push_back(wav.string());
    if (!make(concat)) {
        return false;
    }
    const auto samples = samplesOf(wav);
    const auto atest = runPeer({"atest", "-B", "AIS", wav.string()}, runs);
    const auto ours =
        feedOurs([] { return std::make_unique<corvane::tools::ais::AisDecoder>(48000); }, samples, runs);
    const double audio = static_cast<double>(samples.size()) / 48000;
    const std::size_t atestCount = countOf(atest.out, "!AIVDM");
    std::printf(
        "AIS, siggen ais x %d: types 1, 5, 18, 19, 24A/B and 4, 400 Hz off (%.1f s of audio at 48 kHz)\n",
        kAisCopies, audio);
    std::printf("  messages: ours %zu, atest %zu\n", ours.records, atestCount);
    std::printf("  CPU: ours %.4f s (%.0fx real time), atest %.4f s; ours/atest %.3f\n", ours.cpuSeconds,
                ratio(audio, ours.cpuSeconds), atest.cpuSeconds, ratio(ours.cpuSeconds, atest.cpuSeconds));
    // As for APRS, a peer that reports nothing is a miss and not an easy win.
    verdict.check(atestCount > 0 && ours.records >= atestCount, "messages at least atest's");
    verdict.check(ours.cpuSeconds <= atest.cpuSeconds / 10, "CPU at most a tenth of atest's");
    return true;
}

// FeedIQ against VOLK's |x|^2 over the same buffer, in samples per second of CPU.
void iqStatistics(int runs, Verdict& verdict) {
    // 65,536 samples times 200 passes make 13,107,200 samples per timed run. Both contenders
    // process exactly this many, so their rates compare directly.
    constexpr std::size_t kSamples = 1 << 16;
    constexpr int kPasses = 200;
    std::vector<std::complex<float>> iq(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        // A 1,000 Hz tone at 2,048,000 samples per second takes 2,048 samples per cycle. The
        // buffer holds 32 whole cycles, so feeding it again and again continues the tone without a
        // phase jump.
        const double phase = 2 * M_PI * 1000.0 * static_cast<double>(i) / 2048000.0;
        iq[i] = {static_cast<float>(0.5 * std::cos(phase)), static_cast<float>(0.5 * std::sin(phase))};
    }
    std::vector<float> power(kSamples);
    const double total = static_cast<double>(kSamples) * kPasses;
    double oursBest = 0, volkBest = 0;
    std::size_t records = 0;
    for (int r = 0; r < runs; ++r) {
        // The rate must match the one used to build the tone. The decoder is new for each run and
        // is built outside the timed part.
        corvane::tools::iqstat::IQStatDecoder decoder(2048000);
        const plugin::RecordSink sink = [&](const corvane::v1::DecodeRecord&) { ++records; };
        double start = threadCpuSeconds();
        for (int p = 0; p < kPasses; ++p) {
            decoder.feedIQ(iq, nullptr, nullptr, sink);
        }
        // These are rates, so the best run is the largest, where the CPU times elsewhere keep the
        // smallest.
        oursBest = std::max(oursBest, total / (threadCpuSeconds() - start));
        start = threadCpuSeconds();
        float sink2 = 0;
        for (int p = 0; p < kPasses; ++p) {
            volk_32fc_magnitude_squared_32f(power.data(), reinterpret_cast<const lv_32fc_t*>(iq.data()),
                                            kSamples);
            // Reads one result of each pass, so that the VOLK work has a visible use and cannot be
            // dropped as dead code.
            sink2 += power[static_cast<std::size_t>(p) % kSamples];
        }
        volkBest = std::max(volkBest, total / (threadCpuSeconds() - start));
        // Never true, as the sum adds squared magnitudes. The test makes the outcome depend on
        // sink2 without printing anything.
        if (sink2 < 0) {
            std::printf(" ");
        }
    }
    std::printf("IQ statistics, %zu-sample buffer x %d\n", kSamples, kPasses);
    std::printf("  FeedIQ %.0f Msamples/s, volk_32fc_magnitude_squared_32f %.0f Msamples/s; ratio %.2f (%zu "
                "records)\n",
                oursBest / 1e6, volkBest / 1e6, ratio(oursBest, volkBest), records);
    verdict.check(oursBest >= volkBest / 2, "FeedIQ at least half of VOLK's throughput");
}

} // namespace

int main(int argc, char** argv) {
    fs::path dir;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value fails this test and ends in the usage message, as
        // does an unknown argument.
        if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg == "--runs" && i + 1 < argc) {
            // atoi gives 0 for text that is no number, and the lower bound turns that and negative
            // values into 1. feedOurs needs at least one run to have a result.
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--dir DIR] [--runs N]\n", argv[0]);
            return 64;
        }
    }
    // Must be settled before dir is filled in below, since it decides whether the directory is
    // deleted at the end. A directory named with --dir is kept.
    const bool temporary = dir.empty();
    if (temporary) {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/corv-peers-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("decoder_peers: mkdtemp");
            return 1;
        }
        dir = pattern;
    }
    // Creates missing parents too and does nothing when the directory is already there.
    fs::create_directories(dir);
    const fs::path siggen = CORVANE_PEERS_SIGGEN;
    Verdict verdict;
    // The && stops at the first scenario whose files cannot be made and skips the ones after it. A
    // missed bound does not stop the chain.
    const bool made =
        aprs(dir, runs, verdict) && same(dir, siggen, runs, verdict) && noisySame(dir, siggen, runs, verdict) &&
        ais(dir, siggen, runs, verdict);
    iqStatistics(runs, verdict);
    if (temporary) {
        // With an error code passed in, a failed clean-up does not throw and so cannot change the
        // exit status.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // A file that could not be made takes precedence: the result is 1 even when checks have missed
    // as well.
    if (!made) {
        return 1;
    }
    return verdict.missed() ? 2 : 0;
}

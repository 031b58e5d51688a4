// The recordings library's models at the sizes a long-kept store reaches: level graphs against a
// plain read of the same file, manifest decoding against nlohmann's parse of the same bytes, and the
// main-thread models (channels, day rows, page words, speech) on their own.
#include "CorvaneClient/Recordings/RecordingLibrary.hpp"
#include "common/JSONObjectReader.hpp"
#include "pkg/bookmarkfile/Bookmark.hpp"

#include <benchmark/benchmark.h>
#include <date/tz.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace corvane::app;
namespace v1 = corvane::v1;
namespace fs = std::filesystem;

// Times the recordings models on synthetic data, with simpler work on the same input beside
// several of them as a peer or a floor. Disk fixtures (a WAV part and a manifest with its
// sidecars) are written once, on first use, into a directory named after the process id, which
// main removes after the run. The in-memory fixtures are linked by job ids counted up from 100000:
// summaries, groups and speech records refer to the same recordings only because they build those
// ids alike. Setup stays ahead of the timed loops.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("bench-recordings-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / name;
}

// Ten minutes of a 48 kHz mono 16-bit part: a tone whose level steps every second.
const std::string& tenMinutePart() {
    static const std::string path = [] {
        const std::string p = scratch("part.wav").string();
        // 28,800,000 samples, or 57,600,000 bytes of audio at two bytes each.
        const uint32_t samples = 48000 * 600;
        std::string bytes = "RIFF";
        // Appends the low n bytes of v, least significant first, as WAV fields require: le(16, 4)
        // adds 10 00 00 00 in hex.
        const auto le = [&](uint64_t v, int n) {
            for (int i = 0; i < n; ++i)
                bytes += static_cast<char>((v >> (8 * i)) & 0xff);
        };
        // The RIFF size leaves out its own 8-byte chunk header: 44 header bytes minus 8 is 36,
        // plus the audio, gives 57,600,036.
        le(36 + samples * 2ull, 4);
        bytes += "WAVEfmt ";
        // The format chunk in field order: 16 bytes long, PCM, one channel, 48000 samples a
        // second, 96000 bytes a second, 2 bytes a frame, 16 bits a sample.
        le(16, 4), le(1, 2), le(1, 2), le(48000, 4), le(96000, 4), le(2, 2), le(16, 2);
        bytes += "data";
        le(samples * 2ull, 4);
        // Reserving once spares the string from growing and copying itself repeatedly over some 57
        // MB.
        bytes.reserve(bytes.size() + samples * 2ull);
        // The amplitude starts at 1000 and gains 50 each second, reaching 30950 in second 599.
        // That stays below 32767, so the cast to 16 bits cannot overflow; a longer part or a
        // bigger step needs this checked again.
        for (uint32_t i = 0; i < samples; ++i)
            le(static_cast<uint16_t>(static_cast<int16_t>(std::sin(i * 0.13) * (1000 + (i / 48000) * 50))), 2);
        // The stream is a temporary, closed at the end of the statement, so the file is flushed
        // before its path is handed out.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }();
    return path;
}

void BM_LevelGraphTenMinutes(benchmark::State& state) {
    // Asking for the path here writes the file before timing starts.
    const std::string& path = tenMinutePart();
    for (auto _ : state)
        benchmark::DoNotOptimize(LevelGraph::columns(path, 40));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_LevelGraphTenMinutes)->Unit(benchmark::kMillisecond);

// The peer: the same file read in the same 128 KiB blocks, doing nothing with the bytes.
void BM_PlainPreadTenMinutes(benchmark::State& state) {
    const std::string& path = tenMinutePart();
    std::vector<char> block(131072);
    for (auto _ : state) {
        // Opening and closing are timed as well, since the level graph is also given a path and
        // not an open descriptor.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        off_t at = 0;
        // Reads on until pread returns 0 at the end of the file or a negative value on an error.
        // The 57,600,044 bytes take 440 reads with data, the last of 59,436 bytes, and one more
        // that returns 0.
        for (ssize_t n; (n = ::pread(fd, block.data(), block.size(), at)) > 0;)
            at += n;
        ::close(fd);
        benchmark::DoNotOptimize(at);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_PlainPreadTenMinutes)->Unit(benchmark::kMillisecond);

// A gated recording of 10,000 parts over two captures, each with a sidecar: about 3 MB.
const fs::path& bigRecording() {
    static const fs::path dir = [] {
        const fs::path d = scratch("rec");
        fs::create_directories(d);
        nlohmann::json m = {{"job_id", "job_big"}, {"frequency_hz", 446006250}, {"mode", "NFM"},
                            {"bandwidth_hz", 12500}, {"sample_rate", 48000}, {"format", "wav-s16"},
                            {"squelch_dbfs", -35.0}, {"started_at_ns", 1700000000000000000},
                            {"gate", {{"kind", "squelch"}, {"pre_roll_ms", 500}, {"hang_ms", 5000}}},
                            {"device", {{"driver", "file"}, {"model", "demo"}, {"serial", "1"}}}};
        // The two captures start 100 seconds apart on the host clock and share one sample rate.
        m["anchors"] = {{{"capture_id", "cap_a"}, {"host_time_ns", 1700000000000000000}, {"sample_rate", 960000}},
                        {{"capture_id", "cap_b"}, {"host_time_ns", 1700000100000000000}, {"sample_rate", 960000}}};
        for (int i = 1; i <= 10000; ++i) {
            // At 960000 samples a second the parts start 10 seconds apart and last 5. Part 1 runs
            // from sample 9,600,000 to 14,400,000, which is 240000 samples at 48 kHz and, with a
            // 44-byte header, 480044 bytes.
            const uint64_t start = static_cast<uint64_t>(i) * 9'600'000;
            // Adding 100000 keeps the number six digits wide, from 100001 to 110000.
            // BM_ManifestReadPlusOneSidecar spells out the last of these names, so a change to the
            // pattern or the part count must be made there too.
            const std::string file = "2023-11-14_22-13-20_446.006MHz_NFM_" + std::to_string(100000 + i) + ".wav";
            m["parts"].push_back({{"part", i}, {"file", file}, {"start_sample", start},
                                  {"end_sample", start + 4'800'000}, {"samples", 240000}, {"bytes", 480044},
                                  {"peak_dbfs", -3.5}, {"mean_dbfs", -21.25}, {"squelch_opens", 2},
                                  {"squelch_open_ms", 3100}, {"written_ms", 5000},
                                  {"gaps", nlohmann::json::array({{{"sample", start + 100}, {"samples", 960}}})}});
            // Odd parts belong to cap_a and even ones to cap_b, so the capture changes at every
            // part. The two intervals agree with the manifest's squelch_opens of 2.
            nlohmann::json sidecar = {{"format", "wav-s16"}, {"center_hz", 446000000},
                                      {"anchor", {{"capture_id", i % 2 ? "cap_a" : "cap_b"}, {"sample_rate", 960000}}},
                                      {"recording", {{"squelch_opens", {{{"open_sample", start + 1000}, {"close_sample", start + 90000}},
                                                                        {{"open_sample", start + 200000}, {"close_sample", start + 400000}}}}}}};
            // The sidecar takes the part's name with .wav cut off and .json added. The audio files
            // themselves are not written; just their names and sizes appear in the manifest.
            std::ofstream(d / (file.substr(0, file.size() - 4) + ".json")) << sidecar.dump(2);
        }
        // The sum over the parts: 10,000 times 480044.
        m["bytes"] = 4800440000ull;
        std::ofstream(d / "recording.json") << m.dump(2);
        return d;
    }();
    return dir;
}

// Gives both decoders the identical bytes. The stream-buffer iterator copies them untouched,
// whereas formatted reads with >> would skip the whitespace of the indented JSON.
std::string manifestBytes() {
    std::ifstream in(bigRecording() / "recording.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_ManifestDecode(benchmark::State& state) {
    const std::string bytes = manifestBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(RecordingManifest::decode(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ManifestDecode)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
    const std::string bytes = manifestBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// A refresh of the growing recording: every part but the last is copied from the previous read.
void BM_ManifestRefresh(benchmark::State& state) {
    const std::string dir = bigRecording().string();
    RecordingManifest previous = RecordingManifest::read(dir);
    // Makes the last part differ from the one on disk by a single sample, so it cannot pass as
    // unchanged. The timed reads do not store their result in previous, so each iteration meets
    // the same one-part difference.
    previous.parts.back().endSample -= 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(RecordingManifest::read(dir, &previous));
}
BENCHMARK(BM_ManifestRefresh)->Unit(benchmark::kMillisecond);

// The refresh's budget: a read and decode of the manifest plus one sidecar read.
void BM_ManifestReadPlusOneSidecar(benchmark::State& state) {
    const fs::path& dir = bigRecording();
    // The sidecar of part 10000, the last one bigRecording writes.
    const std::string sidecar = (dir / "2023-11-14_22-13-20_446.006MHz_NFM_110000.json").string();
    for (auto _ : state) {
        benchmark::DoNotOptimize(RecordingManifest::decode(corvane::readRegularFile((dir / "recording.json").string())));
        benchmark::DoNotOptimize(PartSidecar::decode(corvane::readRegularFile(sidecar)));
    }
}
BENCHMARK(BM_ManifestReadPlusOneSidecar)->Unit(benchmark::kMillisecond);

// The zone belongs to the date library's database and is not to be freed; locate_zone throws if
// the name is not found. Berlin has daylight saving, and the 200 days BM_DayRows covers, from
// November 2023, include the change in March.
const date::time_zone* berlin() { return date::locate_zone("Europe/Berlin"); }

// Spreads n recordings over the given number of frequencies in turn, 6250 Hz apart: with 10000 and
// 1000, recordings 0, 1000, 2000 and so on share 446 MHz, ten to each frequency.
std::vector<RecordingSummary> summaries(int n, int channels) {
    std::vector<RecordingSummary> out;
    for (int i = 0; i < n; ++i) {
        RecordingSummary s;
        s.jobID = "job_" + std::to_string(100000 + i);
        s.uri = "corv://recordings/" + s.jobID;
        s.frequencyHz = 446000000 + static_cast<uint64_t>(i % channels) * 6250;
        s.mode = v1::NFM;
        // The sum is done in int. At 10,000 recordings it reaches 1,700,969,903, under the limit
        // of 2,147,483,647, but some 4.6 million would overflow it.
        s.startedAt = RecordingTime(std::chrono::seconds(1700000000 + i * 97));
        // Every fifth recording, starting with the first, is left without an end time.
        if (i % 5)
            s.endedAt = *s.startedAt + std::chrono::seconds(60);
        s.sizeBytes = 1000000;
        out.push_back(s);
    }
    return out;
}

void BM_Channels(benchmark::State& state) {
    const auto listed = summaries(10000, 1000);
    std::vector<corvane::tools::bookmarks::Bookmark> bookmarks;
    for (int i = 0; i < 1000; ++i) {
        corvane::tools::bookmarks::Bookmark b;
        b.Name = "Bookmark " + std::to_string(i);
        // The same 6250 Hz grid as the summaries, so each of the 1,000 listed frequencies has
        // exactly one bookmark.
        b.Hz = 446000000 + static_cast<uint64_t>(i) * 6250;
        b.Mode = "NFM";
        bookmarks.push_back(b);
    }
    std::vector<v1::Job> jobs;
    for (int i = 0; i < 100; ++i) {
        v1::Job j;
        // Steps of 7 give ids from job_100000 to job_100693, all among the listed recordings.
        j.set_job_id("job_" + std::to_string(100000 + i * 7));
        j.set_state(v1::RUNNING);
        // No listed recording is at 1 Hz, so a job can be tied to its recording by id but not by
        // frequency.
        j.mutable_record()->set_frequency_hz(1);
        jobs.push_back(j);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Recordings::channels(listed, bookmarks, jobs));
}
BENCHMARK(BM_Channels)->Unit(benchmark::kMillisecond);

// 2,000 recordings of ten parts each, one a day apart every ten recordings.
std::vector<RecordingGroup> groups(int recordings, int partsEach) {
    std::vector<RecordingGroup> out;
    for (int r = 0; r < recordings; ++r) {
        RecordingManifest m;
        m.jobID = "job_" + std::to_string(100000 + r);
        m.uri = "corv://recordings/" + m.jobID;
        m.sampleRate = 48000;
        m.bytes = 4800000;
        // Starts are 8,640 seconds apart, or 2.4 hours, which makes ten recordings a day. Each
        // recording has a capture of its own with a single anchor.
        m.anchors = {{"cap_" + std::to_string(r), 1700000000000000000 + int64_t{r} * 8'640'000'000'000, 960000, 0, 0}};
        for (int p = 1; p <= partsEach; ++p) {
            RecordingPart part;
            part.part = p;
            // The same spacing as the parts on disk: 10 seconds from start to start, 5 seconds
            // long.
            part.startSample = static_cast<uint64_t>(p) * 9'600'000;
            part.endSample = part.startSample + 4'800'000;
            part.samples = 240000;
            part.bytes = 480044;
            part.peakDBFS = -3.5;
            // Has to name the anchor above, the one link between the part's sample numbers and a
            // host time.
            part.captureID = m.anchors[0].captureID;
            part.gaps = {{part.startSample + 1000, 960}};
            m.parts.push_back(part);
        }
        RecordingSummary s;
        s.jobID = m.jobID;
        s.uri = m.uri;
        out.emplace_back(s, m, false);
    }
    return out;
}

void BM_DayRows(benchmark::State& state) {
    const auto page = groups(2000, 10);
    // 200 days after the first recording and 2.4 hours after the start of the last of the 2,000,
    // so none lies in the future.
    const auto now = RecordingTime(std::chrono::seconds(1700000000 + 86400 * 200));
    for (auto _ : state)
        benchmark::DoNotOptimize(Recordings::dayRows(page, now, Calendar{berlin()}));
}
BENCHMARK(BM_DayRows)->Unit(benchmark::kMillisecond);

// One channel page of 50 recordings: its groups, their words and one part's inspector.
void BM_PageGroupsAndInspector(benchmark::State& state) {
    const auto page = groups(50, 10);
    std::vector<RecordingSummary> listed;
    std::map<std::string, RecordingManifest> manifests;
    for (const auto& g : page) {
        RecordingSummary s;
        s.jobID = g.jobID;
        s.uri = g.uri;
        listed.push_back(s);
        // Dereferencing relies on groups() having given every entry a manifest. Summaries and
        // manifests are taken apart here so that the timed loop can join them again by job id.
        manifests.emplace(g.jobID, *g.manifest);
    }
    const auto now = RecordingTime(std::chrono::seconds(1700000000 + 86400 * 60));
    for (auto _ : state) {
        const auto built = Recordings::groups(listed, manifests, {});
        benchmark::DoNotOptimize(Recordings::pageWords(built));
        benchmark::DoNotOptimize(Recordings::deleteQuestion("PMR 1", built.front(), now, Calendar{berlin()}));
        // The reference points into built, which lives until the end of the iteration. Index 3 is
        // the fourth part, so the page needs at least four parts in its first recording.
        const auto& m = *built.front().manifest;
        benchmark::DoNotOptimize(Recordings::partInspectorWords(m.parts[3], m, false, berlin()));
    }
}
BENCHMARK(BM_PageGroupsAndInspector)->Unit(benchmark::kMillisecond);

// The query's limit of speech records over 200 recordings of ten parts.
std::vector<v1::DecodeRecord> speechPage() {
    std::vector<v1::DecodeRecord> out;
    const char* words[] = {"CQ CQ this is", "roger that, over", "copy the weather", "Caf\u00e9 net at nine"};
    for (int i = 0; i < 20000; ++i) {
        v1::DecodeRecord r;
        r.set_protocol("speech");
        // These ids differ from those of the recordings; the recording a line belongs to is named
        // in its clip URI.
        r.set_job_id(i % 3 ? "job_t1" : "job_t2");
        r.set_record_id("r" + std::to_string(i));
        // The recording changes with every record and the part after every 200. Record 4321 goes
        // to job_100121, part 2, because 4321 % 200 is 121 and 4321 / 200 is 21. Each recording
        // ends up with 100 lines, ten to a part.
        r.set_clip_uri("corv://recordings/job_" + std::to_string(100000 + i % 200) + "/" + std::to_string(1 + (i / 200) % 10));
        r.set_over(static_cast<uint32_t>(1 + i / 2000));
        r.set_seq(static_cast<uint64_t>(i));
        r.mutable_time()->set_sample_index(static_cast<uint64_t>(i) * 1000);
        (*r.mutable_fields())["text"].set_text(std::string(words[i % 4]) + " " + std::to_string(i));
        (*r.mutable_fields())["confidence"].set_number(0.9);
        out.push_back(r);
    }
    return out;
}

// Groups the records by recording and pairs each group with its manifest, or with null when the
// page lacks that id. The map holds bare pointers into page, and these go on to RecordingSpeech,
// so callers keep page alive for as long as they use the result.
std::map<std::string, RecordingSpeech> speechOf(const std::vector<RecordingGroup>& page,
                                                const std::vector<v1::DecodeRecord>& records) {
    std::map<std::string, RecordingSpeech> out;
    std::map<std::string, const RecordingManifest*> byID;
    for (const auto& g : page)
        byID[g.jobID] = &*g.manifest;
    // The loop variable is a non-const reference so that each group's lines can be moved out of
    // the temporary result instead of copied.
    for (auto& [id, lines] : SpeechRecords::byRecording(records))
        out.emplace(id, RecordingSpeech(std::move(lines), byID.count(id) ? byID[id] : nullptr));
    return out;
}

void BM_SpeechByRecording(benchmark::State& state) {
    const auto page = groups(200, 10);
    const auto records = speechPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(speechOf(page, records));
}
BENCHMARK(BM_SpeechByRecording)->Unit(benchmark::kMillisecond);

// The peer: the page's lines, grouped, copied twice and dropped, as `all` and a `newest` of copies
// would hold them.
void BM_SpeechLinesCopiedTwice(benchmark::State& state) {
    const auto grouped = SpeechRecords::byRecording(speechPage());
    for (auto _ : state) {
        auto all = grouped;
        auto newest = grouped;
        benchmark::DoNotOptimize(all);
        benchmark::DoNotOptimize(newest);
    }
}
BENCHMARK(BM_SpeechLinesCopiedTwice)->Unit(benchmark::kMillisecond);

// A floor for speech by recording: the peer's two copies plus one read, in page order, of every
// record's fields that a line takes (the bytes of its text included).
void BM_SpeechRecordsReadLinesCopiedTwice(benchmark::State& state) {
    const auto records = speechPage();
    const auto grouped = SpeechRecords::byRecording(records);
    for (auto _ : state) {
        size_t n = 0;
        for (const auto& r : records) {
            // The last character of each URI and text is read, not just the length, so that the
            // string's own bytes are touched. back() needs a non-empty string: speechPage fills in
            // every URI, and the text is checked first.
            n += r.protocol().size() + static_cast<unsigned char>(r.clip_uri().back()) + r.job_id().size() +
                 r.record_id().size() + r.time().sample_index() + r.seq() + r.over();
            for (const auto& [key, value] : r.fields())
                n += key.size() + (value.value_case() == v1::FieldValue::kText && !value.text().empty()
                                       ? static_cast<unsigned char>(value.text().back())
                                       : 0);
        }
        // Uses the sum, since otherwise the compiler could drop the whole reading loop.
        benchmark::DoNotOptimize(n);
        auto all = grouped;
        auto newest = grouped;
        benchmark::DoNotOptimize(all);
        benchmark::DoNotOptimize(newest);
    }
}
BENCHMARK(BM_SpeechRecordsReadLinesCopiedTwice)->Unit(benchmark::kMillisecond);

void BM_SpeechHit(benchmark::State& state, const char* query) {
    const auto page = groups(200, 10);
    const auto speech = speechOf(page, speechPage());
    // The channel gets job ids alone, the same ones that key the speech map.
    RecordingChannel channel;
    for (const auto& g : page) {
        RecordingSummary s;
        s.jobID = g.jobID;
        channel.recordings.push_back(s);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SpeechRecords::hit(query, channel, speech));
}
// None of the spoken phrases contains this text, so no line can end the search early by matching
// it exactly.
BENCHMARK_CAPTURE(BM_SpeechHit, ascii, "nothing like this")->Unit(benchmark::kMillisecond);
// Takes the query beyond ASCII. The phrases have an accent in the first word but not in the
// second.
BENCHMARK_CAPTURE(BM_SpeechHit, other, "caf\u00e9 n\u00e9t")->Unit(benchmark::kMillisecond);

void BM_SrtExport(benchmark::State& state) {
    auto page = groups(1, 10);
    RecordingManifest& m = *page.front().manifest;
    std::vector<v1::DecodeRecord> records = speechPage();
    for (auto& r : records) {
        // Moves all 20,000 records onto the one recording, using the number after the r in the
        // record id. r57 goes to part 8 here and to over 6 below, so each over has ten records,
        // one in each part.
        r.set_clip_uri("corv://recordings/" + m.jobID + "/" + std::to_string(1 + std::stoi(r.record_id().substr(1)) % 10));
        // The records must name the capture of the recording's anchor for their sample numbers to
        // refer to it.
        r.mutable_time()->set_capture_id(m.anchors[0].captureID);
        r.set_over(static_cast<uint32_t>(1 + std::stoi(r.record_id().substr(1)) / 10));
    }
    for (auto& p : m.parts)
        p.squelchIntervals = std::vector<SquelchInterval>{{p.startSample + 100, p.startSample + 2000}};
    // at() throws if the id is missing; the clip URIs rewritten above are what put it there.
    // Building the speech before the loop leaves just the export to be timed.
    const RecordingSpeech speech(SpeechRecords::byRecording(records).at(m.jobID), &m);
    for (auto _ : state)
        benchmark::DoNotOptimize(SpeechRecords::exportSpeech(speech, m, SpeechExportFormat::srt, berlin(), 500, 500));
    // Counts the lines held in newest, not the entries in the exported text.
    state.counters["cues"] = static_cast<double>(speech.newest.size());
}
BENCHMARK(BM_SrtExport)->Unit(benchmark::kMillisecond);

} // namespace

// Written out in place of the library's macro because the directory has to be removed after the
// last benchmark: the static fixtures keep paths and delete nothing themselves.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // Must build the same path as scratch(). The error_code overload reports a failure without
    // throwing, and a run that used no disk fixture has no directory to remove.
    fs::remove_all(fs::temp_directory_path() / ("bench-recordings-" + std::to_string(::getpid())), ignored);
}

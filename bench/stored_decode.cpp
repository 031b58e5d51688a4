// An aprs decode job over a finished 10-minute recording (ten one-minute parts of siggen APRS audio,
// written by the part writer) against Direwolf's atest over the same part WAVs. The job runs in this
// process with the staged corvdec-aprs as its plug-in, fed as fast as it reads.
//
// Figures, each beside its goal: the job's records at least atest's packets over the parts, and the
// job's wall time from its start to COMPLETED at most 1/5 of atest's wall time over the parts.
//
// A plain program: it prints each figure beside its goal and exits 2 on a miss, 1 when it cannot run.
// Usage: bench_stored_decode [--minutes N]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "CorvaneServer/Decoders/DecodeRunner.hpp"
#include "CorvaneServer/Decoders/DecoderRegistry.hpp"
#include "CorvaneServer/Jobs/DefaultDecodeSource.hpp"
#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/RecordingManifest.hpp"
#include "CorvaneServer/Recording/RecordingStore.hpp"
#include "CorvaneServer/Recording/WAVReader.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Identifiers.hpp"
#include "EngineCore/Logging.hpp"
#include "corvane/v1/decode.pb.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kCaptureRate = 240'000;
const std::string kCapture = "cap_01JBZ2Q7R8S9T0V1W2X3Y4Z5A6";

// Runs argv to its end; its standard output, or nothing when it cannot start.
std::optional<std::string> run(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[65536];
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// N of atest's "N packets decoded" (or "1 packet decoded"); 0 without that line.
std::size_t packetsDecoded(const std::string& text) {
    for (const char* tail : {" packets decoded", " packet decoded"}) {
        const std::size_t at = text.rfind(tail);
        if (at == std::string::npos)
            continue;
        std::size_t from = at;
        while (from > 0 && std::isdigit(static_cast<unsigned char>(text[from - 1])))
            --from;
        if (from < at)
            return std::stoul(text.substr(from, at - from));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int minutes = 10;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::max(1, std::atoi(argv[++i]));
    corvane::engine::setLogLevel(spdlog::level::warn);
    char pattern[] = "/tmp/corvane-bench-stored-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);

    // A minute of packets: each has a line of its own, so the decoders' counts mean the same thing.
    std::vector<std::string> siggen = {CORVANE_BENCH_PYTHON, CORVANE_BENCH_SIGGEN, "aprs", "--out",
                                       (dir / "minute.wav").string()};
    for (int i = 0; i < 60; ++i)
        siggen.push_back("N0CALL-" + std::to_string(i % 16) + ">APRS,WIDE1-1:>stored decode bench " +
                         std::to_string(i));
    if (!run(siggen) || !fs::exists(dir / "minute.wav")) {
        std::fprintf(stderr, "siggen did not make the audio\n");
        return 1;
    }
    corvane::server::WAVReader minuteReader((dir / "minute.wav").string());
    const std::uint32_t audioRate = minuteReader.sampleRate();
    std::vector<float> minute = minuteReader.read(static_cast<std::int64_t>(minuteReader.frames()));
    minute.resize(std::max<std::size_t>(minute.size(), 60u * audioRate));

    const std::string id = corvane::engine::JobID().string();
    {
        auto manifest = corvane::server::RecordingManifest::decode("{\"job_id\": \"" + id + "\"}");
        manifest.frequencyHz = 144'390'000;
        manifest.mode = "nfm";
        manifest.bandwidthHz = 12'500;
        manifest.sampleRate = audioRate;
        manifest.format = "wav-s16";
        corvane::server::PartWriter writer((dir / "recordings" / id).string(), manifest, kCapture,
                                           144'300'000);
        writer.noteAnchor({1'741'944'605'000'000'000, kCaptureRate, 0}, kCapture, 0);
        const std::uint64_t perPart = static_cast<std::uint64_t>(minute.size()) * kCaptureRate / audioRate;
        for (int part = 0; part < minutes; ++part) {
            writer.openPart(static_cast<std::uint64_t>(part) * perPart);
            writer.append(std::span<const float>(minute));
            writer.closePart(static_cast<std::uint64_t>(part + 1) * perPart);
        }
        writer.finish("duration", static_cast<std::uint64_t>(minutes) * perPart);
    }
    corvane::server::RecordingStore store((dir / "recordings").string());
    const auto manifest = store.manifest(id);
    if (!manifest || manifest->parts.size() != static_cast<std::size_t>(minutes)) {
        std::fprintf(stderr, "the recording was not written\n");
        return 1;
    }

    // atest over the parts, one after another.
    std::size_t theirs = 0;
    const auto atestBegan = Clock::now();
    for (const auto& part : manifest->parts) {
        const auto out = run({"atest", (dir / "recordings" / id / part.file).string()});
        if (!out) {
            std::fprintf(stderr, "atest did not run\n");
            return 1;
        }
        theirs += packetsDecoded(*out);
    }
    const double atestSeconds = std::chrono::duration<double>(Clock::now() - atestBegan).count();

    const corvane::server::DecoderRegistry registry({CORVANE_BENCH_DECODERS}, {});
    auto installed = registry.find("aprs");
    if (!installed) {
        std::fprintf(stderr, "no aprs decoder in %s\n", CORVANE_BENCH_DECODERS);
        return 1;
    }
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<std::string> done;
    corvane::server::DecodeRunner::Config config;
    config.installed = std::move(*installed);
    config.source =
        std::make_shared<const corvane::server::DefaultDecodeSource>(corvane::server::RecordingSource::open(
            "corv://recordings/" + id, store, config.installed.manifest.input()));
    config.onStatus = [&](corvane::v1::JobState state, const std::string& detail) {
        if (state != corvane::v1::COMPLETED && state != corvane::v1::FAILED)
            return;
        std::lock_guard lock(mutex);
        done = detail;
        ended.notify_all();
    };
    config.onFailure = [&](const corvane::engine::EngineError& error) {
        std::lock_guard lock(mutex);
        done = error.message();
        ended.notify_all();
    };
    const auto began = Clock::now();
    const auto runner = corvane::server::DecodeRunner::create(std::move(config));
    runner->start();
    {
        std::unique_lock lock(mutex);
        ended.wait_for(lock, std::chrono::minutes(10), [&] { return done.has_value(); });
    }
    const double ourSeconds = std::chrono::duration<double>(Clock::now() - began).count();
    runner->stop("cancelled");
    const std::uint64_t ours = runner->liveness().records;
    fs::remove_all(dir);

    const bool countMet = ours >= theirs;
    const bool timeMet = ourSeconds * 5 <= atestSeconds;
    std::printf("aprs job over a %d-minute recording: %s\n", minutes, done.value_or("did not end").c_str());
    std::printf("  records: %llu against atest's %zu packets (goal at least as many): %s\n",
                static_cast<unsigned long long>(ours), theirs, countMet ? "met" : "MISSED");
    std::printf("  wall time: %.2f s against atest's %.2f s, %.3f of it (goal at most 0.2): %s\n", ourSeconds,
                atestSeconds, ourSeconds / atestSeconds, timeMet ? "met" : "MISSED");
    return countMet && timeMet ? 0 : 2;
}

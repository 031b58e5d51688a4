// write-recording: runs a part writer over a mono 16-bit WAV or a cf32 file, so that end-to-end checks
// can read recordings this writer made with outside programs. Test-only.
//
//   write-recording --dir D --job ID --input F --rate R [--capture-rate C] [--host-time-ns H]
//                   [--started-at-ns S] [--parts N,N,...] [--squelch OPEN:CLOSE]... [--drop FROM:TO]...
//                   [--level SAMPLE:CLIPPED:TOTAL]... [--leave-open]
//
// The input's kind follows its name (".wav" makes an audio recording at R Hz, anything else an IQ
// recording at R S/s). --parts gives each part's length in input frames (default: one part of all);
// audio frames lie on the capture axis at C / R capture samples each. --leave-open writes the last
// part without closing it or finishing the recording, as a crash would leave it.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/WAVReader.hpp"
#include "EngineCore/CaptureAnchor.hpp"
#include "EngineCore/DSP/Levels/CaptureLevelMeter.hpp"

namespace {

using corvane::server::PartWriter;
using corvane::server::RecordingManifest;

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "write-recording: %s\n", why.c_str());
    std::exit(64);
}

std::vector<std::uint64_t> numbers(const std::string& text, char separator) {
    std::vector<std::uint64_t> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, separator);)
        out.push_back(std::stoull(item));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir, job, input;
    std::uint64_t rate = 0, captureRate = 0, startedAt = 0;
    std::int64_t hostTime = 1'741'944'605'000'000'000;
    std::vector<std::uint64_t> parts;
    std::vector<std::vector<std::uint64_t>> squelch, drops, levels;
    bool leaveOpen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--leave-open") {
            leaveOpen = true;
            continue;
        }
        if (i + 1 >= argc)
            usage(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--dir")
            dir = value;
        else if (arg == "--job")
            job = value;
        else if (arg == "--input")
            input = value;
        else if (arg == "--rate")
            rate = std::stoull(value);
        else if (arg == "--capture-rate")
            captureRate = std::stoull(value);
        else if (arg == "--host-time-ns")
            hostTime = std::stoll(value);
        else if (arg == "--started-at-ns")
            startedAt = std::stoull(value);
        else if (arg == "--parts")
            parts = numbers(value, ',');
        else if (arg == "--squelch")
            squelch.push_back(numbers(value, ':'));
        else if (arg == "--drop")
            drops.push_back(numbers(value, ':'));
        else if (arg == "--level")
            levels.push_back(numbers(value, ':'));
        else
            usage("unknown option " + arg);
    }
    if (dir.empty() || job.empty() || input.empty() || rate == 0)
        usage("--dir, --job, --input and --rate are required");
    const bool audio = input.ends_with(".wav");
    if (captureRate == 0)
        captureRate = rate;

    std::vector<float> samples;
    std::string iq;
    if (audio) {
        corvane::server::WAVReader reader(input);
        samples = reader.read(static_cast<std::int64_t>(reader.frames()));
    } else {
        std::ifstream in(input, std::ios::binary);
        iq.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::uint64_t total = audio ? samples.size() : iq.size() / 8;
    if (parts.empty())
        parts.push_back(total);

    auto manifest = RecordingManifest::decode("{\"job_id\": \"" + job + "\"}");
    manifest.kind = audio ? "audio" : "iq";
    manifest.frequencyHz = audio ? 162'550'000 : 162'000'000;
    manifest.mode = audio ? "NFM" : "";
    manifest.bandwidthHz = audio ? 12'500 : 0;
    manifest.sampleRate = rate;
    manifest.format = audio ? "wav-s16" : "cf32";
    manifest.startedAtNs = static_cast<std::int64_t>(startedAt);
    if (audio) {
        manifest.squelchDbfs = -40;
        manifest.gate = corvane::server::RecordingGateInfo{"squelch", 500, 500};
    }
    const double perFrame = static_cast<double>(captureRate) / static_cast<double>(rate);
    const auto at = [&](std::uint64_t frame) {
        return static_cast<std::uint64_t>(static_cast<double>(frame) * perFrame);
    };

    try {
        PartWriter writer(dir + "/" + job, manifest, "cap_e2e", manifest.frequencyHz);
        writer.noteAnchor({hostTime, captureRate, 0}, "cap_e2e", 0);
        for (const auto& d : drops)
            if (d.size() == 2)
                writer.noteDropped(d[0], d[1]);
        for (const auto& l : levels)
            if (l.size() == 3)
                writer.noteLevel({l[0], l[1], l[2], 1.0f}, captureRate);
        std::uint64_t frame = 0;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            const auto count = std::min(parts[p], total - frame);
            writer.openPart(at(frame));
            // Openings belong to the part they start in; opening a part forgets earlier ones.
            for (const auto& s : squelch)
                if (s.size() == 2 && s[0] >= at(frame) && s[0] < at(frame + count)) {
                    writer.noteSquelch(true, s[0]);
                    writer.noteSquelch(false, s[1]);
                }
            if (audio)
                writer.append(std::span<const float>(samples.data() + frame, count));
            else
                writer.append(std::as_bytes(std::span<const char>(iq.data() + frame * 8, count * 8)));
            frame += count;
            if (leaveOpen && p + 1 == parts.size()) {
                std::fprintf(stdout, "%s\n", writer.directory().c_str());
                std::_Exit(0); // as a crash would: nothing is closed
            }
            writer.closePart(at(frame));
        }
        writer.finish("duration", at(frame));
        if (auto failure = writer.writeFailure()) {
            std::fprintf(stderr, "write-recording: %s\n", failure->c_str());
            return 1;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "write-recording: %s\n", failure.what());
        return 1;
    }
    std::fprintf(stdout, "%s/%s\n", dir.c_str(), job.c_str());
    return 0;
}

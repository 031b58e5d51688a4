// pipeline-probe: a developer's view of the sample path without a daemon. Raw IQ from a file or
// standard input plays as a fake radio's blocks through the capture core and, for `channel`, one
// channel core; out come the ring's cf32 blocks, raw audio and JSON-line telemetry. `capture` runs
// the whole capture engine instead, with its DSP thread, channels, retunes, rate changes and a
// radio that comes and goes. A JSON summary goes to standard error as the last line.
#include "CaptureRun.hpp"
#include "ProbeFeed.hpp"
#include "TelemetryJSON.hpp"

#include "EngineCore/Channels/ChannelDSPCore.hpp"
#include "EngineCore/Channels/TelemetryDrainTask.hpp"
#include "EngineCore/Channels/TelemetryHub.hpp"
#include "EngineCore/DSP/Spectrum/FFTPlanCache.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Sinks/CallbackSink.hpp"
#include "EngineCore/Sinks/SinkFactory.hpp"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

namespace corvane::engine::probe {
namespace {

struct CommonOptions {
    FeedOptions feed;
    std::string format = "cf32";
    std::uint64_t rate = 2'400'000;
    std::string pace = "free";
};

void addCommon(CLI::App& command, CommonOptions& options) {
    command.add_option("input", options.feed.input, "raw interleaved IQ; - or nothing for standard input");
    command.add_option("--format", options.format, "cu8, cs8, cs16, cf32 or f32")->capture_default_str();
    command.add_option("--block", options.feed.blockSamples, "samples per fake-radio block")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 24))
        ->capture_default_str();
    command.add_option("--rate", options.rate, "capture sample rate in S/s")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{100'000'000}))
        ->capture_default_str();
    command
        .add_option("--consumer-delay-ms", options.feed.consumerDelayMs,
                    "pause per ring block (a slow DSP thread)")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{10'000}));
    command
        .add_option("--radio-pace", options.pace,
                    "free: blocks come as fast as the input reads and a full ring overruns; "
                    "wait: each block waits for room in the ring, so nothing is lost")
        ->check(CLI::IsMember({"free", "wait"}))
        ->capture_default_str();
}

nlohmann::json summary(const CaptureDSPCore& core, const FeedResult& fed) {
    const CaptureStats stats = core.stats();
    return nlohmann::json{{"ringBlocks", fed.ringBlocks},
                          {"samplesProcessed", fed.samplesProcessed},
                          {"deliveredEnd", stats.deliveredEnd},
                          {"blocksReceived", stats.blocksReceived},
                          {"unsupportedBlocks", stats.unsupportedBlocks},
                          {"overruns", stats.overruns},
                          {"gaps", fed.gaps},
                          {"gapSamples", fed.gapSamples},
                          {"gapsMissed", fed.gapsMissed}};
}

int runIngest(CommonOptions& options, const std::string& dumpPath) {
    options.feed.format = formatFromText(options.format);
    options.feed.waitForRoom = options.pace == "wait";
    CaptureDSPCore core(CaptureID(), options.rate, 0);
    std::optional<OutputFile> dump;
    if (!dumpPath.empty()) {
        dump.emplace(dumpPath);
    }
    const FeedResult fed = feed(core, options.feed, [&](const BlockRing::Block& block) {
        if (dump) {
            dump->write(block.buffer.base, static_cast<std::size_t>(block.buffer.byteCount()));
        }
    });
    std::cerr << summary(core, fed).dump() << "\n";
    return 0;
}

struct ChannelOptions {
    std::string mode = "nfm";
    std::int64_t offsetHz = 0;
    std::uint32_t bandwidthHz = 12500;
    double squelchDB = std::numeric_limits<double>::quiet_NaN();
    std::string audioPath = "-";
    std::string telemetryPath;
    bool systemAudio = false;
    double volume = 1.0;
    std::string device;
};

int runChannel(CommonOptions& options, const ChannelOptions& channel) {
    options.feed.format = formatFromText(options.format);
    options.feed.waitForRoom = options.pace == "wait";
    const std::optional<DemodMode> mode = demodModeFromText(channel.mode);
    if (!mode) {
        throw std::invalid_argument("unknown mode " + channel.mode +
                                    "; use am, nfm, wfm, usb, lsb, cw or rawIQ");
    }
    auto capture = std::make_shared<CaptureDSPCore>(CaptureID(), options.rate, 0);
    auto queue = std::make_shared<ChannelTelemetryQueue>();
    // The floor lives in the capture core; the alias keeps the core alive as long as the channel.
    const std::shared_ptr<const BandFloor> floor(capture, &capture->floor());
    const ChannelConfig config{.offsetHz = channel.offsetHz,
                               .bandwidthHz = channel.bandwidthHz,
                               .mode = *mode,
                               .squelchDB = channel.squelchDB};
    ChannelDSPCore core(options.rate, config, queue, CaptureDSPCore::blockSize, floor);

    OutputFile audio(channel.audioPath);
    std::uint64_t audioSamples = 0;
    bool audioFailed = false;
    // Runs inside the core's noexcept write: a failure is noted, not thrown.
    ChannelDSPCore::SinkList sinks{
        std::make_shared<CallbackSink>([&](const SampleBuffer& buffer, const SampleTime&) {
            const auto bytes = static_cast<std::size_t>(buffer.byteCount());
            audioFailed |= std::fwrite(buffer.base, 1, bytes, audio.get()) != bytes;
            audioSamples += static_cast<std::uint64_t>(buffer.count);
        })};
    if (channel.systemAudio) {
        sinks.push_back(SinkFactory::systemAudio(
            core.audioRate(), channel.volume,
            channel.device.empty() ? std::nullopt : std::optional<std::string>(channel.device)));
    }
    core.setSinks(sinks);

    auto hub = std::make_shared<TelemetryHub>();
    ChannelTelemetrySubscription subscription = hub->subscribe();
    std::optional<OutputFile> telemetryFile;
    if (!channel.telemetryPath.empty()) {
        telemetryFile.emplace(channel.telemetryPath);
    }
    std::uint64_t telemetryItems = 0;
    std::thread writer([&] {
        while (!subscription.ended()) {
            if (const auto item = subscription.pop(std::chrono::milliseconds(100))) {
                ++telemetryItems;
                if (telemetryFile) {
                    const std::string line = telemetryJSON(*item).dump() + "\n";
                    std::fputs(line.c_str(), telemetryFile->get());
                }
            }
        }
    });
    const ChannelID channelID;
    std::optional<FeedResult> fed;
    {
        TelemetryDrainTask drain(channelID, queue, hub);
        try {
            fed = feed(*capture, options.feed, [&](const BlockRing::Block& block) {
                capture->floor().observe(block.buffer, block.time, options.rate);
                core.process(block.buffer, block.time);
            });
        } catch (...) {
            queue->finish();
            drain.join();
            writer.join();
            throw;
        }
        queue->finish();
        drain.join();
    }
    writer.join();
    for (const auto& sink : sinks) {
        sink->close();
    }
    if (audioFailed) {
        throw std::runtime_error("cannot write the audio output");
    }
    nlohmann::json report = summary(*capture, *fed);
    report["audioRate"] = core.audioRate();
    report["audioSamples"] = audioSamples;
    report["channelBlocks"] = core.blocks();
    report["squelchCloses"] = core.squelchCloseCount();
    report["telemetryItems"] = telemetryItems;
    report["telemetryDropped"] = queue->dropped();
    report["subscriberDropped"] = subscription.dropped();
    std::cerr << report.dump() << "\n";
    return 0;
}

} // namespace
} // namespace corvane::engine::probe

int main(int argc, char** argv) {
    using namespace corvane::engine;
    using namespace corvane::engine::probe;
    CLI::App app{"pipeline-probe: raw IQ through the capture core, one channel core or the capture engine"};
    app.require_subcommand(1);

    CommonOptions ingestOptions;
    std::string dumpPath;
    CLI::App* ingest = app.add_subcommand("ingest", "convert into the capture's block ring and count");
    addCommon(*ingest, ingestOptions);
    ingest->add_option("--dump", dumpPath,
                       "write the ring's cf32 blocks to this file (- for standard output)");

    CommonOptions channelCommon;
    channelCommon.pace = "wait"; // a channel's audio is only worth hearing whole
    ChannelOptions channel;
    CLI::App* chan =
        app.add_subcommand("channel", "demodulate one channel: raw audio out, telemetry as JSON lines");
    addCommon(*chan, channelCommon);
    chan->add_option("--mode", channel.mode, "am, nfm, wfm, usb, lsb, cw or rawIQ")->capture_default_str();
    chan->add_option("--offset", channel.offsetHz, "channel offset from the capture centre, Hz");
    chan->add_option("--bw", channel.bandwidthHz, "channel bandwidth, Hz")->capture_default_str();
    chan->add_option("--squelch", channel.squelchDB, "squelch threshold, dBFS (off when not given)");
    chan->add_option("--audio", channel.audioPath,
                     "raw audio output (f32, cf32 for rawIQ); - for standard output")
        ->capture_default_str();
    chan->add_option("--telemetry", channel.telemetryPath,
                     "JSON-line telemetry output (- for standard output)");
    chan->add_flag("--system-audio", channel.systemAudio, "also play the audio on the system output");
    chan->add_option("--volume", channel.volume, "system audio volume, 0 to 1")->capture_default_str();
    chan->add_option("--device", channel.device, "system audio output device name");

    CaptureOptions captureOptions;
    CLI::App* capture = app.add_subcommand(
        "capture", "a radio through the capture engine into channels and sinks; JSON lines out");
    addCaptureOptions(*capture, captureOptions);

    CLI11_PARSE(app, argc, argv);
    FFTPlanCache::setRigor(FFTPlanCache::Rigor::estimate);
    try {
        if (*ingest) {
            return runIngest(ingestOptions, dumpPath);
        }
        if (*capture) {
            return runCapture(captureOptions);
        }
        if (std::isnan(channel.volume)) {
            throw std::invalid_argument("volume must be a number from 0 to 1");
        }
        return runChannel(channelCommon, channel);
    } catch (const EngineError& error) {
        std::cerr << "pipeline-probe: " << error.description() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "pipeline-probe: " << error.what() << "\n";
        return 1;
    }
}

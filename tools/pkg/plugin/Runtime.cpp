#include "pkg/plugin/Runtime.hpp"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "corvane/v1/ai.pb.h"
#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/plugin/FdText.hpp"
#include "pkg/plugin/Manifest.hpp"
#include "pkg/plugin/Payload.hpp"
#include "pkg/plugin/PipeReader.hpp"
#include "pkg/plugin/PipeWriter.hpp"
#include "pkg/plugin/Text.hpp"

namespace corvane::tools::plugin {

namespace {

using FrameStep = std::function<std::string(const v1::Frame&)>;
// Error text, or empty with `step` set.
using Setup = std::function<std::string(const v1::StreamDescriptor&, const RecordSink&, FrameStep& step)>;

// Reads and checks the key the daemon hands over, when one is due. Only the variable says so: a
// daemon without a key for the manifest's provider sends none and removes the variable, and its
// descriptor must not be taken for the key. Error text or empty.
std::string readKeyIfSent(PipeReader& reader) {
    const char* flag = std::getenv("CORVANE_KEY_ON_STDIN");
    if (flag == nullptr || std::string_view(flag) != "1") {
        return {};
    }
    std::string body;
    switch (reader.next(body)) {
    case PipeReader::Result::end:
        return "plugin: stdin closed before the key the manifest's credential_provider asks for";
    case PipeReader::Result::truncated:
    case PipeReader::Result::failed:
        return "plugin: read the key: " + reader.error();
    case PipeReader::Result::message:
        break;
    }
    v1::SetCredentialRequest key;
    if (!key.ParseFromString(body)) {
        return "plugin: read the key: message body does not parse as " + key.GetTypeName();
    }
    if (key.secret().empty()) {
        return "plugin: the daemon sent no key for " + quoted(key.provider());
    }
    return {};
}

std::string runFramed(Streams streams, const Setup& setup) {
    PipeReader reader(streams.input);
    PipeWriter writer(streams.output);
    if (auto error = readKeyIfSent(reader); !error.empty()) {
        return error;
    }
    std::string body;
    switch (reader.next(body)) {
    case PipeReader::Result::end:
        return {};
    case PipeReader::Result::truncated:
    case PipeReader::Result::failed:
        return "plugin: read descriptor: " + reader.error();
    case PipeReader::Result::message:
        break;
    }
    v1::StreamDescriptor descriptor;
    if (!descriptor.ParseFromString(body)) {
        return "plugin: read descriptor: message body does not parse as " + descriptor.GetTypeName();
    }
    const int errorFd = streams.error;
    const RecordSink sink = [&writer, errorFd](const v1::DecodeRecord& record) {
        if (auto error = writer.write(record); !error.empty()) {
            writeAll(errorFd, "write record: " + error + "\n");
        }
    };
    FrameStep step;
    if (auto error = setup(descriptor, sink, step); !error.empty()) {
        return error;
    }
    v1::Frame frame;
    for (;;) {
        const auto result = reader.next(body);
        if (result == PipeReader::Result::end || result == PipeReader::Result::truncated) {
            break;
        }
        if (result == PipeReader::Result::failed || !frame.ParseFromString(body)) {
            writer.flush();
            return "plugin: read frame: " + (result == PipeReader::Result::failed
                                                 ? reader.error()
                                                 : "message body does not parse as " + frame.GetTypeName());
        }
        if (auto error = step(frame); !error.empty()) {
            writer.flush();
            return error;
        }
        if (auto error = writer.flush(); !error.empty()) {
            return "plugin: flush: " + error;
        }
    }
    if (auto error = writer.flush(); !error.empty()) {
        return "plugin: flush: " + error;
    }
    return {};
}

// Builds through the factory; its refusal (a rate out of range) becomes the run's error.
template <class Built, class Factory>
std::string build(const Factory& factory, std::uint32_t rate, Built& out) {
    try {
        out = factory(rate);
        return out ? std::string() : std::string("plugin: the decoder could not be built");
    } catch (const std::exception& e) {
        return e.what();
    }
}

int finish(const std::string& error, int errorFd) {
    if (error.empty()) {
        return 0;
    }
    writeAll(errorFd, error + "\n");
    return 1;
}

} // namespace

std::string runStreams(Streams streams, const DecoderFactory& factory) {
    std::unique_ptr<Decoder> decoder;
    std::vector<float> samples;
    int format = 0;
    return runFramed(
        streams, [&](const v1::StreamDescriptor& descriptor, const RecordSink& sink, FrameStep& step) {
            if (!descriptor.has_audio() || descriptor.audio().sample_rate() == 0) {
                return std::string("plugin: descriptor carries no audio params");
            }
            if (auto error = build(factory, descriptor.audio().sample_rate(), decoder); !error.empty()) {
                return error;
            }
            decoder->start(descriptor);
            format = descriptor.audio().format();
            step = [&, sink](const v1::Frame& frame) {
                if (auto error = decodePayload(samples, frame.payload(), format); !error.empty()) {
                    return error;
                }
                decoder->feed(samples, frame.has_time() ? &frame.time() : nullptr,
                              frame.has_gap() ? &frame.gap() : nullptr, sink);
                return std::string();
            };
            return std::string();
        });
}

std::string runIQStreams(Streams streams, const IQDecoderFactory& factory) {
    std::unique_ptr<IQDecoder> decoder;
    std::vector<std::complex<float>> samples;
    return runFramed(
        streams, [&](const v1::StreamDescriptor& descriptor, const RecordSink& sink, FrameStep& step) {
            if (descriptor.kind() != v1::IQ || !descriptor.has_iq() || descriptor.iq().sample_rate() == 0) {
                return std::string("plugin: descriptor carries no IQ params");
            }
            if (auto error = checkIQFormat(descriptor.iq().format()); !error.empty()) {
                return error;
            }
            const auto rate = static_cast<std::uint32_t>(descriptor.iq().sample_rate());
            if (auto error = build(factory, rate, decoder); !error.empty()) {
                return error;
            }
            decoder->start(descriptor);
            const int errorFd = streams.error;
            step = [&, sink, errorFd](const v1::Frame& frame) {
                if (const auto tail = decodeIQPayload(samples, frame.payload()); tail != 0) {
                    writeAll(errorFd, "plugin: IQ payload of " + std::to_string(frame.payload().size()) +
                                          " bytes is not a whole number of cf32 samples; truncating to " +
                                          std::to_string(samples.size()) + "\n");
                }
                decoder->feedIQ(samples, frame.has_time() ? &frame.time() : nullptr,
                                frame.has_gap() ? &frame.gap() : nullptr, sink);
                return std::string();
            };
            return std::string();
        });
}

int Main(int argc, char** argv, const v1::DecoderManifest& manifest, const DecoderFactory& factory) {
    if (auto status = handleManifestFlag(argc, argv, manifest)) {
        return *status;
    }
    // A daemon that went away gives a write error to report, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    return finish(runStreams({}, factory), 2);
}

int MainIQ(int argc, char** argv, const v1::DecoderManifest& manifest, const IQDecoderFactory& factory) {
    if (auto status = handleManifestFlag(argc, argv, manifest)) {
        return *status;
    }
    std::signal(SIGPIPE, SIG_IGN);
    return finish(runIQStreams({}, factory), 2);
}

} // namespace corvane::tools::plugin

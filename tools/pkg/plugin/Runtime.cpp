#include "pkg/plugin/Runtime.hpp"

#include <csignal>
#include <vector>

#include "corvane/v1/bulk.pb.h"
#include "corvane/v1/decode.pb.h"
#include "pkg/plugin/FdText.hpp"
#include "pkg/plugin/Framed.hpp"
#include "pkg/plugin/Manifest.hpp"
#include "pkg/plugin/Payload.hpp"

namespace corvane::tools::plugin {

std::string runStreams(Streams streams, const DecoderFactory& factory) {
    std::unique_ptr<Decoder> decoder;
    std::vector<float> samples;
    int format = 0;
    return runFramed(
        streams, [&](const v1::StreamDescriptor& descriptor, const RecordSink& sink, FrameStep& step) {
            if (!descriptor.has_audio() || descriptor.audio().sample_rate() == 0) {
                return std::string("plugin: descriptor carries no audio params");
            }
            if (auto error = build([&] { return factory(descriptor.audio().sample_rate()); }, decoder); !error.empty()) {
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
            if (auto error = build([&] { return factory(rate); }, decoder); !error.empty()) {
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

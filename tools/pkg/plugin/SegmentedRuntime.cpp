#include <csignal>
#include <memory>
#include <optional>
#include <stdexcept>

#include "corvane/v1/ai.pb.h"
#include "corvane/v1/bulk.pb.h"
#include "pkg/plugin/Framed.hpp"
#include "pkg/plugin/Manifest.hpp"
#include "pkg/plugin/Runtime.hpp"
#include "pkg/plugin/SegmentAssembler.hpp"
#include "pkg/plugin/SegmentWorker.hpp"

namespace corvane::tools::plugin {

std::string runSegmentedStreams(Streams streams, const SegmentDecoderFactory& factory) {
    std::unique_ptr<SegmentDecoder> decoder;
    std::optional<SegmentWorker> worker;
    std::optional<SegmentAssembler> assembler;
    v1::SetCredentialRequest key;
    auto error = runFramed(
        streams,
        [&](const v1::StreamDescriptor& descriptor, const RecordSink&, FrameStep& step) {
            if (!descriptor.has_audio() || descriptor.audio().sample_rate() == 0) {
                return std::string("plugin: descriptor carries no audio params");
            }
            const auto rate = descriptor.audio().sample_rate();
            const v1::SetCredentialRequest* handed = key.secret().empty() ? nullptr : &key;
            if (auto error = build([&] { return factory(rate, handed); }, decoder); !error.empty()) {
                return error;
            }
            // The worker first, so a decoder is never started with nothing to feed it.
            try {
                worker.emplace(*decoder, streams.output, streams.error);
            } catch (const std::runtime_error& e) {
                return std::string(e.what());
            }
            decoder->start(descriptor);
            assembler.emplace(
                descriptor.audio().format(), rate, static_cast<double>(descriptor.span_hz()),
                decoder->longestOverSeconds(), [&](QueuedSegment s) { worker->enqueue(std::move(s)); },
                streams.error);
            step = [&](const v1::Frame& frame) { return assembler->frame(frame); };
            return std::string();
        },
        &key);
    if (assembler) {
        assembler->end();
    }
    std::string workerError;
    if (worker) {
        workerError = worker->finish();
    }
    return error.empty() ? workerError : error;
}

int MainSegmented(int argc, char** argv, const v1::DecoderManifest& manifest,
                  const SegmentDecoderFactory& factory) {
    if (auto status = handleManifestFlag(argc, argv, manifest)) {
        return *status;
    }
    std::signal(SIGPIPE, SIG_IGN);
    keepOverBuffersOnTheHeap();
    return finish(runSegmentedStreams({}, factory), 2);
}

} // namespace corvane::tools::plugin

#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pkg/plugin/OverSamples.hpp"

namespace corvane::v1 {
class DecodeRecord;
class DecoderManifest;
class Gap;
class SampleTime;
class SetCredentialRequest;
class StreamDescriptor;
} // namespace corvane::v1

namespace corvane::tools::plugin {

// Takes one record and writes it out (flushed after the frame that produced it).
using RecordSink = std::function<void(const v1::DecodeRecord&)>;

// A continuous-audio decoder. The samples live in a buffer the runtime reuses for the next frame.
class Decoder {
public:
    virtual ~Decoder() = default;
    // Once, before the first frame.
    virtual void start(const v1::StreamDescriptor&) {}
    // at, gap : the frame's, null when it has none
    virtual void feed(std::span<const float> samples, const v1::SampleTime* at, const v1::Gap* gap,
                      const RecordSink& sink) = 0;
};

// A complex-baseband decoder.
class IQDecoder {
public:
    virtual ~IQDecoder() = default;
    virtual void start(const v1::StreamDescriptor&) {}
    virtual void feedIQ(std::span<const std::complex<float>> samples, const v1::SampleTime* at,
                        const v1::Gap* gap, const RecordSink& sink) = 0;
};

// A decoder called once per over (one squelch-open transmission), in order, on a worker thread.
class SegmentDecoder {
public:
    virtual ~SegmentDecoder() = default;
    virtual void start(const v1::StreamDescriptor&) {}
    // The longest over it can use, in whole seconds; 0 when only the runtime's 600 s applies.
    // Longer overs are dropped while they come in rather than assembled for nothing.
    virtual std::uint32_t longestOverSeconds() const { return 0; }
    // samples : the whole over, the decoder's from now on; at : its first frame's time, or null
    virtual void segment(OverSamples samples, const v1::SampleTime* at, const RecordSink& sink) = 0;
};

// Build a decoder for the descriptor's rate; may throw std::exception, whose text ends the run.
using DecoderFactory = std::function<std::unique_ptr<Decoder>(std::uint32_t rate)>;
// key : the key the daemon handed over, null when none was read
using SegmentDecoderFactory =
    std::function<std::unique_ptr<SegmentDecoder>(std::uint32_t rate, const v1::SetCredentialRequest* key)>;
using IQDecoderFactory = std::function<std::unique_ptr<IQDecoder>(std::uint32_t rate)>;

// The three descriptors a run reads, writes records to and reports on.
struct Streams {
    int input = 0;
    int output = 1;
    int error = 2;
};

// One run of the framed pipe: the key when it is sent (CORVANE_KEY_ON_STDIN exactly "1"; checked,
// not handed to the decoder), the descriptor, then frames until the input ends. Empty on success,
// else the run's error text (the caller prints it and exits 1).
std::string runStreams(Streams streams, const DecoderFactory& factory);
std::string runIQStreams(Streams streams, const IQDecoderFactory& factory);
// Segmented audio: frames between SEGMENT_START and SEGMENT_END become one over each (gaps filled
// with silence), handed through a queue of 8 to one worker that calls the decoder and writes its
// records; the key read is handed to the factory.
std::string runSegmentedStreams(Streams streams, const SegmentDecoderFactory& factory);

// A program's whole run: "--manifest", then the run on standard input and output; the exit status.
int Main(int argc, char** argv, const v1::DecoderManifest& manifest, const DecoderFactory& factory);
int MainSegmented(int argc, char** argv, const v1::DecoderManifest& manifest,
                  const SegmentDecoderFactory& factory);
int MainIQ(int argc, char** argv, const v1::DecoderManifest& manifest, const IQDecoderFactory& factory);

} // namespace corvane::tools::plugin

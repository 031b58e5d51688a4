/*
 * Turns bulk frame payloads into float vectors through the shared decoders, and a stream of frames
 * into a stream of rows on a thread of its own. That thread pops from the frames' buffer and
 * pushes into the rows' buffer, so the frames' producer never waits for the decoding. It holds the
 * frame stream and the row buffer but not the row stream, whose drop stops and joins it.
 */
#include "CorvaneClient/Link/BulkDecode.hpp"

#include "pkg/corvane/Payload.hpp"

#include <pthread.h>

#include <chrono>
#include <thread>

namespace corvane::app {

namespace v1 = corvane::v1;

std::vector<float> BulkDecode::fftLevels(std::string_view payload, v1::FftBinFormat format) {
    return tools::DecodeFFTBins(payload, format);
}

std::vector<float> BulkDecode::f32(std::string_view payload) {
    return tools::DecodeFFTBins(payload, v1::DB_F32);
}

std::vector<float> BulkDecode::audio(std::string_view payload, v1::AudioSampleFormat format) {
    return tools::DecodeAudio(payload, format);
}

FFTRow BulkDecode::row(const v1::Frame& frame, v1::FftBinFormat format) {
    FFTRow r;
    r.seq = frame.seq();
    r.time = frame.time();
    r.levelsDB = fftLevels(frame.payload(), format);
    if (frame.has_gap()) {
        r.gap = frame.gap();
    }
    return r;
}

std::unique_ptr<ClientStream<FFTRow>> BulkDecode::fftRows(std::unique_ptr<ClientStream<v1::Frame>> frames,
                                                          v1::FftBinFormat format, std::size_t buffer,
                                                          std::function<void()> onTermination,
                                                          const JThreadStart& start) {
    // A capacity of 0 means unbounded to StreamBuffer, so 0 becomes 1 and a slow reader finds just
    // the newest row.
    auto rows = std::make_shared<StreamBuffer<FFTRow>>(buffer == 0 ? 1 : buffer);
    // Shared rather than unique so that the lambda capturing it stays copyable.
    std::shared_ptr<ClientStream<v1::Frame>> source(std::move(frames));
    // The stream first: once the thread runs, only a move that cannot fail is left.
    auto stream = std::make_unique<ClientStream<FFTRow>>(rows, nullptr);
    stream->adopt(startJThread(
        start, [rows, source, format, onTermination = std::move(onTermination)](std::stop_token stop) {
            pthread_setname_np(pthread_self(), "app.fft.rows");
            if (source) {
                StreamBuffer<v1::Frame>& in = source->buffer();
                v1::Frame frame;
                // The stop is looked at first: pop hands out waiting frames even once it is asked.
                for (bool open = true; open && !stop.stop_requested();) {
                    // The hour merely bounds one wait: a timeout loops and waits again, while a
                    // stop request wakes it at once.
                    switch (in.pop(frame, stop, std::chrono::hours(1))) {
                    case StreamBuffer<v1::Frame>::Pop::item:
                        rows->push(row(frame, format));
                        break;
                    case StreamBuffer<v1::Frame>::Pop::ended:
                        // The first finish wins, so the plain one after the loop cannot hide this
                        // error.
                        rows->finish(in.error());
                        open = false;
                        break;
                    case StreamBuffer<v1::Frame>::Pop::stopped:
                        open = false;
                        break;
                    case StreamBuffer<v1::Frame>::Pop::timeout:
                        break;
                    }
                }
                // Ends the call and joins its pump, whichever side ended first.
                source->cancel();
            }
            // Takes effect when a stop ended the loop or there was no frame stream.
            rows->finish(std::nullopt);
            if (onTermination) {
                onTermination();
            }
        }));
    return stream;
}

} // namespace corvane::app

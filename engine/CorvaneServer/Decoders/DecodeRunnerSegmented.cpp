// A segmented decoder's side of the channel: the audio cut at the squelch into transmissions, each
// sent between start and end marks, and the transmission each record was heard in.

#include <cstring>

#include "CorvaneServer/Bulk/AudioFrameSource.hpp"
#include "CorvaneServer/Decoders/DecodeRunner.hpp"
#include "CorvaneServer/Decoders/PluginProcess.hpp"
#include "CorvaneServer/Decoders/PluginRunWait.hpp"
#include "CorvaneServer/Decoders/SegmentedWire.hpp"
#include "EngineCore/ChannelLease.hpp"

namespace corvane::server {

namespace {

// Bounds each wait for audio, so the loop sees a stop request within about 100 ms even on a silent
// channel.
constexpr std::int64_t kSegmentWakeMs = 100;

std::vector<float> floatsOf(const std::vector<std::byte>& payload) {
    // Whole floats only: a 10-byte payload gives 2 floats and its last 2 bytes are dropped. The
    // bytes are copied rather than cast, since a byte vector is not an array of floats.
    std::vector<float> floats(payload.size() / sizeof(float));
    if (!floats.empty())
        std::memcpy(floats.data(), payload.data(), floats.size() * sizeof(float));
    return floats;
}

} // namespace

void DecodeRunner::drainSegmented(AudioFrameSource& audio, const std::stop_token& stop) {
    // The ratio is capture samples per audio sample: 2400000 over 48000 gives 50.
    SegmentedWire wire(streamID_, static_cast<double>(audio.captureRate()) / audio.audioRate());
    AudioFrameSource::Frame frame;
    std::vector<Segmenter::Piece> pieces;
    // The plug-in the wire last wrote to stays alive, so a new one never takes its address.
    std::shared_ptr<PluginProcess> seen;
    while (!stop.stop_requested()) {
        const WakeStream::Wait woke = audio.poke().wait(kSegmentWakeMs);
        if (woke == WakeStream::Wait::finished)
            return;
        if (woke == WakeStream::Wait::timedOut)
            continue;
        while (audio.next(false, frame)) {
            Segmenter::Frame waiting{frame.sampleStart, frame.sampleCount, floatsOf(frame.payload),
                                     frame.droppedSamples};
            // segmentOf reads the segmenter under the same mutex while records are emitted. The
            // payload is converted before the lock is taken, to keep it short.
            std::lock_guard lock(segmenterMutex_);
            segmenter_->add(std::move(waiting));
        }
        {
            std::lock_guard lock(segmenterMutex_);
            pieces = segmenter_->release();
        }
        // Sent after the lock is released, so a slow plug-in does not hold up segmentOf. The
        // plug-in is looked up again for each piece because a restart can replace it in between.
        for (const Segmenter::Piece& piece : pieces) {
            const std::shared_ptr<PluginProcess> plugin = currentPlugin();
            if (plugin)
                seen = plugin;
            wire.handle(piece, config_.lease->captureID().string(), plugin.get(),
                        [&plugin](const v1::Frame& out) { return offerFrame(*plugin, out); });
        }
    }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>>
DecodeRunner::segmentOf(const v1::DecodeRecord& record) {
    std::lock_guard lock(segmenterMutex_);
    if (!segmenter_)
        return std::nullopt;
    // The tolerance lets a record timed a little before its transmission still find it. With
    // starts at 1000 and 5000 and a tolerance of 200, sample 4900 becomes 5100 and matches 5000,
    // while 4700 becomes 4900 and matches 1000.
    const std::uint64_t heard = record.time().sample_index() + segmenter_->toleranceSamples();
    const auto& starts = segmenter_->starts();
    for (auto it = starts.rbegin(); it != starts.rend(); ++it)
        if (it->start <= heard)
            return std::pair{it->start, segmenter_->preRollSamples()};
    return std::nullopt;
}

} // namespace corvane::server

// StreamRegistry::run: the pump of one Bulk.Stream reader.

#include <string>

#include "CorvaneServer/Bulk/Registry/StreamRegistry.hpp"

namespace corvane::server {

namespace v1 = corvane::v1;

namespace {

// How long the pump sleeps before it looks at cancellation again.
constexpr std::int64_t wakeWaitMs = 200;

// One pump's reused message and frame buffers: no allocation per frame once they have grown.
class FrameWriter {
public:
    // Sets what stays the same for the whole pump, so that send() only fills in what changes with
    // a frame. Both references must outlive the writer; in run() they are the caller's arguments
    // and the writer is a local.
    FrameWriter(BulkSubscription& subscription, const StreamRegistry::Write& write)
        : subscription_(subscription), write_(write),
          gapMarked_(subscription.descriptor().policy() == v1::GAP_MARKED),
          s16_(subscription.descriptor().audio().format() != v1::F32) {
        frame_.set_stream_id(subscription.id().string());
        frame_.mutable_time()->set_capture_id(subscription.captureID().string());
    }

    // Writes every frame the source holds; false when a write failed.
    bool drain() {
        if (const auto* audio = std::get_if<BulkSubscription::AudioSource>(&subscription_.source())) {
            while (audio->source->next(s16_, audioFrame_)) {
                // The position belongs to the subscription, not to this writer, so numbering and
                // gap starts carry on when another reader takes over.
                BulkSubscription::ReaderPosition& position = subscription_.position();
                const bool lost = audioFrame_.droppedSamples != 0;
                // Audio frames get their number here: the count goes up before use, so a count of
                // 4 gives seq 5. Ring frames bring their own seq.
                if (!send(++position.audioFrames, audioFrame_.sampleStart, audioFrame_.sampleCount, lost,
                          audioFrame_.payload))
                    return false;
            }
            return true;
        }
        FrameRing& ring = ringOf(subscription_.source());
        while (ring.pop(popped_))
            if (!send(popped_.seq, popped_.sampleStart, popped_.sampleCount, popped_.lostFrames() != 0,
                      popped_.payload))
                return false;
        return true;
    }

private:
    // Finds the ring by member name at compile time. An audio source would give a null pointer
    // that is dereferenced here, so drain() has to return for audio before it calls this.
    static FrameRing& ringOf(const BulkSubscription::Source& source) {
        return *std::visit(
            [](const auto& s) -> FrameRing* {
                if constexpr (requires { s.ring; })
                    return s.ring.get();
                else
                    return nullptr; // audio is handled before
            },
            source);
    }

    bool send(std::uint64_t seq, std::uint64_t start, std::uint64_t count, bool lost,
              const std::vector<std::byte>& payload) {
        BulkSubscription::ReaderPosition& position = subscription_.position();
        frame_.set_seq(seq);
        frame_.mutable_time()->set_sample_index(start);
        // With lastEnd 4096 and a frame starting at 6144 after a loss, the gap reads 4096 to 6144.
        // The message is reused, so without the clear in the other branch an old gap would go out
        // again with later frames.
        if (gapMarked_ && lost) {
            frame_.mutable_gap()->set_from_sample(position.lastEnd);
            frame_.mutable_gap()->set_to_sample(start);
        } else {
            frame_.clear_gap();
        }
        frame_.mutable_payload()->assign(reinterpret_cast<const char*>(payload.data()), payload.size());
        // Moves on before the write, so a frame whose write fails still counts as passed.
        position.lastEnd = start + count;
        return write_(frame_);
    }

    BulkSubscription& subscription_;
    const StreamRegistry::Write& write_;
    const bool gapMarked_;
    const bool s16_;
    v1::Frame frame_;
    FrameRing::Popped popped_;
    AudioFrameSource::Frame audioFrame_;
};

} // namespace

StreamRegistry::RunEnd StreamRegistry::run(BulkSubscription& subscription, const Write& write,
                                           const Cancelled& cancelled) {
    FrameWriter writer(subscription, write);
    WakeStream& wake = subscription.wake();
    for (;;) {
        const WakeStream::Wait woke = wake.wait(wakeWaitMs);
        if (woke != WakeStream::Wait::timedOut && !writer.drain())
            return RunEnd::writeFailed;
        if (woke == WakeStream::Wait::finished || subscription.closed()) {
            // A close finishes the wake-up stream after it is marked: what it held is written.
            if (!wake.isFinished())
                continue;
            // Drains once more because frames may have arrived between the drain above and the
            // finish.
            return writer.drain() ? RunEnd::closed : RunEnd::writeFailed;
        }
        // An outside cancel becomes the subscription's own flag, so both kinds end at the one test
        // below. A stream that is closed as well ends as closed, since that is tested first.
        if (cancelled && cancelled())
            subscription.cancelReader();
        if (subscription.readerCancelled())
            return RunEnd::cancelled;
    }
}

} // namespace corvane::server

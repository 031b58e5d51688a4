// recording.json as corv may find it: any text reads or comes back as an error, and every figure corv
// shows for a recording (duration, drops, squelch openings and time, start times) comes out without a
// fault, whatever numbers the file holds. The parts have no sidecars, so their squelch time, when the
// manifest lacks it, is an error too.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "pkg/corvane/RecordingReaders.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace corvane::tools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const corvane::fuzz::Scratch scratch;
    scratch.write("recording.json", data, size);
    const auto read = ReadRecordingManifest(corvane::fuzz::scratchDirectory());
    if (!read)
        return 0;
    const RecordingManifest& m = *read;
    (void)m.DurationMs();
    (void)m.Dropped();
    (void)m.CaptureRate();
    (void)m.SquelchOpens();
    (void)m.StartedAt();
    for (const RecordingPart& part : m.Parts) {
        (void)part.DroppedSamples();
        const RecordingAnchor* anchor = m.AnchorFor(part);
        FUZZ_CHECK(anchor == nullptr || (anchor->SampleRate != 0 && anchor->FromSample <= part.StartSample));
        FUZZ_CHECK(m.PartStartedAt(part).second == (anchor != nullptr));
        FUZZ_CHECK(PartCaptureRate(m, nullptr, part) >= 0);
    }
    bool allCounted = true;
    for (const RecordingPart& part : m.Parts)
        allCounted = allCounted && part.SquelchOpenMs.has_value();
    FUZZ_CHECK(m.SquelchOpenTime(corvane::fuzz::scratchDirectory()).ok() == allCounted);
    if (const auto uri = ParseRecordingURI(m.URI))
        FUZZ_CHECK(!uri->JobID.empty());
    return 0;
}

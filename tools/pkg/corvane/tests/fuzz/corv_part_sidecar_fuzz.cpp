// The JSON beside a recorded part as corv may find it: any text reads or comes back as an error, and
// the overs corv plays from its squelch openings lie inside the part, in order, no opening in two.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "pkg/corvane/RecordingReaders.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace corvane::tools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const corvane::fuzz::Scratch scratch;
    scratch.write("part-0001.json", data, size);
    RecordingPart part;
    part.Part = 1;
    part.File = "part-0001.wav";
    const auto read = ReadPartSidecar(corvane::fuzz::scratchDirectory(), part);
    if (!read)
        return 0;
    const RecordingSidecar& sidecar = *read;
    part.StartSample = sidecar.Recording.StartSample;
    part.EndSample = sidecar.Recording.EndSample;
    RecordingManifest manifest;
    manifest.SampleRate = sidecar.SampleRate;
    manifest.Parts.push_back(part);

    const auto& openings = sidecar.Recording.SquelchOpens;
    const auto spans = Segments(openings, part.StartSample, part.EndSample, 4800, 4800);
    int last = 0;
    for (const OverSpan& s : spans) {
        FUZZ_CHECK(s.Start < s.End && s.Start >= part.StartSample && s.End <= part.EndSample);
        FUZZ_CHECK(s.First > last && s.First <= s.Last && s.Last <= static_cast<int>(openings.size()));
        last = s.Last;
    }
    const int overs = static_cast<int>(openings.size());
    for (int over = 0; over <= overs + 1 && over <= 64; ++over) {
        const auto range = OverRange(manifest, sidecar, part, over);
        if (range)
            FUZZ_CHECK(over >= 1 && over <= overs && range->first < range->second);
    }
    (void)manifest.SquelchOpenTime(corvane::fuzz::scratchDirectory());
    return 0;
}

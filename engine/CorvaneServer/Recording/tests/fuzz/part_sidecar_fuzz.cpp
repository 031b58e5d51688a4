// The JSON beside a recorded part as the daemon may find it: any text decodes or is refused with
// DecodingError, a part's capture rate is the sidecar's anchor rate exactly when it decodes with one,
// and what decodes is written back so that it decodes the same, or is refused as not encodable.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "CorvaneServer/Recording/PartCaptureRate.hpp"
#include "CorvaneServer/Recording/PartSidecar.hpp"
#include "CorvaneServer/Recording/RecordingFiles.hpp"
#include "CorvaneServer/Recording/RecordingManifest.hpp"
#include "EngineCore/ULID.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using corvane::engine::DecodingError;
using corvane::server::PartSidecar;
using corvane::server::RecordingManifest;
using corvane::server::RecordingPart;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = corvane::fuzz::asText(data, size);
    std::optional<PartSidecar> sidecar;
    try {
        sidecar = PartSidecar::decode(text);
    } catch (const DecodingError&) {
    }
    if (sidecar) {
        try {
            auto expected = *sidecar;
            // A non-finite squelch level is left out on writing, as "no squelch".
            if (expected.recording.squelchDbfs && !std::isfinite(*expected.recording.squelchDbfs))
                expected.recording.squelchDbfs.reset();
            FUZZ_CHECK(PartSidecar::decode(corvane::server::encodeSidecar(*sidecar)) == expected);
        } catch (const corvane::server::RecordingEncodingError&) {
        }
    }

    const corvane::fuzz::Scratch scratch;
    RecordingPart part;
    part.part = 1;
    part.file = "part-0001.wav";
    part.startSample = 4800;
    scratch.write(PartSidecar::fileName(part.file), text);
    RecordingManifest manifest;
    manifest.jobID = "job_fuzz";
    manifest.anchors.push_back({0, 48000, 0, 0, std::nullopt});
    manifest.parts.push_back(part);

    const double rate = corvane::server::partCaptureRate(part, manifest, corvane::fuzz::scratchDirectory());
    if (sidecar && sidecar->anchor.sampleRate != 0)
        FUZZ_CHECK(rate == static_cast<double>(sidecar->anchor.sampleRate));
    else
        FUZZ_CHECK(rate == 48000);
    return 0;
}

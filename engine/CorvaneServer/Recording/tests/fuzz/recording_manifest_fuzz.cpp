// recording.json as the daemon may find it: any text decodes or is refused with DecodingError, and
// every fact the daemon derives from a decoded manifest (duration, drops, resource metadata, a part's
// capture rate) comes out without a fault, whatever numbers the file holds; and what decodes is written
// back so that it decodes to the same manifest, or is refused as not encodable.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "CorvaneServer/Recording/PartCaptureRate.hpp"
#include "CorvaneServer/Recording/RecordingFiles.hpp"
#include "CorvaneServer/Recording/RecordingManifest.hpp"
#include "EngineCore/ULID.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

using corvane::engine::DecodingError;
using corvane::server::RecordingManifest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<RecordingManifest> manifest;
    try {
        manifest = RecordingManifest::decode(corvane::fuzz::asText(data, size));
    } catch (const DecodingError&) {
        return 0;
    }
    FUZZ_CHECK(manifest->durationMs() >= 0);
    const auto dropped = manifest->droppedGaps();
    std::uint64_t gaps = 0;
    for (const auto& part : manifest->parts)
        gaps += part.gaps ? part.gaps->size() : 0;
    FUZZ_CHECK(dropped.count == gaps);
    (void)manifest->droppedMs();
    FUZZ_CHECK(manifest->resourceMetadata().size() == 14);
    try {
        FUZZ_CHECK(RecordingManifest::decode(corvane::server::encodeManifest(*manifest)) == *manifest);
    } catch (const corvane::server::RecordingEncodingError&) {
        // a number beyond double's range was read as infinite
    }

    // No sidecar beside any part: the rates come from the manifest's own anchors.
    const corvane::fuzz::Scratch scratch;
    for (const auto& part : manifest->parts) {
        const auto* found = manifest->findPart(part.part);
        FUZZ_CHECK(found != nullptr && found->part == part.part && found <= &part);
        FUZZ_CHECK(corvane::server::partCaptureRate(part, *manifest, corvane::fuzz::scratchDirectory()) >= 0);
    }
    return 0;
}

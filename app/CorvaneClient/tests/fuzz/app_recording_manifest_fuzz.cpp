// A recording's manifest or a part's sidecar as the daemon, or anything in its place, wrote it. Bad
// input gives the reader's own error, never a partial value.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Recordings/RecordingManifest.hpp"
#include "common/JSONObjectReader.hpp"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto m = corvane::app::RecordingManifest::decode(text);
        FUZZ_CHECK(m == m);
        FUZZ_CHECK(!m.uri.empty());
        std::set<std::string> captures;
        for (const auto& a : m.anchors) {
            if (!a.captureID.empty())
                captures.insert(a.captureID);
        }
        for (const auto& p : m.parts) {
            FUZZ_CHECK(p.captureID.has_value() == (captures.size() == 1));
            FUZZ_CHECK(p.droppedSamples() >= (p.gaps.empty() ? 0 : p.gaps.front().samples));
            for (double f : p.gapFractions())
                FUZZ_CHECK(f >= 0 && f <= 1);
            (void)m.seconds(p);
            (void)m.startTime(p);
        }
    } catch (const corvane::JSONReadError&) {
    }
    try {
        const auto s = corvane::app::PartSidecar::decode(text);
        FUZZ_CHECK(s == s);
    } catch (const corvane::JSONReadError&) {
    }
    return 0;
}

#pragma once

// Audio for the read-back tests of writer-made parts, and what each sample must read back as.

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "CorvaneServer/Recording/PartWriter.hpp"
#include "CorvaneServer/Recording/tests/PartWriterTestSupport.hpp"
#include "CorvaneServer/Recording/tests/RecordingTestSupport.hpp"
#include "EngineCore/CaptureAnchor.hpp"

namespace corvane::server::testing {

// Sample i: a ramp from -1.25 to 1.25, so some samples lie past full scale, and a NaN every 997th.
inline float readBackSample(std::size_t i) {
    if (i % 997 == 500)
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(static_cast<int>(i % 2'001) - 1'000) / 800.0f;
}

inline std::vector<float> readBackAudio(std::size_t count, std::size_t from = 0) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = readBackSample(from + i);
    return out;
}

// The index of the first value of `read` (sample `from` onwards) more than one 16-bit step from the
// clamped sample, NaN as silence (stored x 32767, read / 32768); read.size() when all are right.
inline std::size_t firstMisread(std::span<const float> read, std::size_t from) {
    for (std::size_t k = 0; k < read.size(); ++k) {
        const float v = readBackSample(from + k);
        const float want = v == v ? std::fmax(-1.0f, std::fmin(1.0f, v)) : 0.0f;
        if (!(std::fabs(read[k] - want) <= 1.5f / 32768))
            return k;
    }
    return read.size();
}

// A part writer with its first audio part open, in a recording of its own under a temporary root.
struct OpenAudioPart {
    OpenAudioPart() {
        useUTC();
        const auto manifest = audioManifest(newJobID());
        directory = root / manifest.jobID;
        writer = std::make_unique<PartWriter>(directory, manifest, "cap_1", 162'550'000);
        writer->noteAnchor({marchHostNs, 2'400'000, 0}, "cap_1", 0);
        writer->openPart(0);
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            if (entry.path().extension() == ".wav")
                path = entry.path().string();
    }

    TempDir root;
    std::string directory;
    std::unique_ptr<PartWriter> writer;
    std::string path; // the open part's file
};

} // namespace corvane::server::testing

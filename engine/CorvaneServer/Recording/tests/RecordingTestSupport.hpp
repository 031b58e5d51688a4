#pragma once

// Hand-made recording directories for the manifest, store and resource tests.

#include <cstdint>
#include <filesystem>
#include <string>

#include "EngineCore/Devices/tests/IQTestSupport.hpp"
#include "EngineCore/Identifiers.hpp"

namespace corvane::server::testing {

using engine::testing::TempDir;
using engine::testing::writeFile;

// One part of a manifest, with its file name as given.
inline std::string partJSON(std::int64_t number, const std::string& file, std::uint64_t startSample,
                            std::uint64_t endSample, std::uint64_t samples) {
    return "{\"part\": " + std::to_string(number) + ", \"file\": \"" + file +
           "\", \"start_sample\": " + std::to_string(startSample) +
           ", \"end_sample\": " + std::to_string(endSample) + ", \"samples\": " + std::to_string(samples) +
           ", \"bytes\": 0, \"squelch_opens\": 0}";
}

// Writes <root>/<jobID>/recording.json with these members beside "job_id"; answers the directory.
inline std::string writeRecording(const std::string& root, const std::string& jobID,
                                  const std::string& members) {
    const auto directory = root + "/" + jobID;
    std::filesystem::create_directories(directory);
    writeFile(directory + "/recording.json",
              "{\"job_id\": \"" + jobID + "\"" + (members.empty() ? "" : ", " + members) + "}");
    return directory;
}

// The little-endian 32-bit field at byte `at` of a file's bytes.
inline std::uint32_t field32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

inline std::string newJobID() {
    return engine::JobID().string();
}

} // namespace corvane::server::testing

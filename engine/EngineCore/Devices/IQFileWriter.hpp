#pragma once

#include <cstdint>
#include <string>

#include "EngineCore/Devices/IQSidecar.hpp"
#include "EngineCore/SampleBuffer.hpp"

namespace corvane::engine {

// Writes a cf32 pair: samples as they come, the sidecar with the sample count
// at finish().
class IQFileWriter {
public:
    // path: any path of the pair or its stem; the samples always go to
    // <stem>.cf32.
    IQFileWriter(const std::string& path, IQSidecar sidecar);
    // Without finish() the samples file is closed and no sidecar is written.
    ~IQFileWriter();
    IQFileWriter(const IQFileWriter&) = delete;
    IQFileWriter& operator=(const IQFileWriter&) = delete;

    // Appends a cf32 block; a failed block is cut off again, so the file holds
    // whole blocks only.
    void write(const SampleBuffer& samples);
    // Syncs and closes the samples file, then saves the sidecar; runs once.
    void finish();

    const std::string& samplesPath() const noexcept { return samplesPath_; }
    const std::string& sidecarPath() const noexcept { return sidecarPath_; }
    std::uint64_t samplesWritten() const noexcept { return samplesWritten_; }

private:
    std::string samplesPath_;
    std::string sidecarPath_;
    IQSidecar sidecar_;
    std::uint64_t samplesWritten_ = 0;
    int fd_ = -1;
    bool finished_ = false;
};

} // namespace corvane::engine

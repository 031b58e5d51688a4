#pragma once

#include <optional>
#include <string>

#include "EngineCore/Devices/DeviceIDMap.hpp"

namespace corvane::engine {

// The device-ID map's copy on disk. Reading never fails; writing replaces the file atomically.
// A file that is there but does not decode is kept as "<path>.bad" before the first write replaces it.
class DeviceIDMapFile {
public:
    explicit DeviceIDMapFile(std::string path);

    const std::string& path() const noexcept { return path_; }

    // The map in the file; an empty map when the file is missing, unreadable or does not decode.
    DeviceIDMap read();

    // Writes the whole map (temporary file, fsync, rename), creating missing directories first.
    // False when nothing was written; the caller's map stays authoritative and the next write retries.
    bool write(const DeviceIDMap& map);

private:
    // Moves a bad file aside once; false when it is still in the way.
    bool setBadFileAside();

    std::string path_;
    std::optional<std::string> badReason_; // why the file read last did not decode, until it is moved aside
    bool keepOut_ = false;                 // a bad file could not be moved aside: never write over it
};

} // namespace corvane::engine

#pragma once

#include <stdexcept>
#include <string>

#include "CorvaneServer/Recording/PartSidecar.hpp"
#include "CorvaneServer/Recording/RecordingManifest.hpp"

namespace corvane::server {

// A value that JSON cannot hold faithfully (a non-finite number other than the squelch level).
class RecordingEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Pretty-printed JSON with every object's keys sorted, integers as integers; absent optionals and a
// non-finite squelch level are left out. Throws RecordingEncodingError.
std::string encodeManifest(const RecordingManifest& manifest);
std::string encodeSidecar(const PartSidecar& sidecar);

// Replaces <directory>/recording.json atomically (temporary beside it, fsync, rename), so a reader
// or a crash sees the old file or the new one. Throws RecordingEncodingError or std::system_error
// with the path; the old file stays on every failure.
void writeManifest(const RecordingManifest& manifest, const std::string& directory);
// The same for one sidecar at `path`.
void writeSidecar(const PartSidecar& sidecar, const std::string& path);

} // namespace corvane::server

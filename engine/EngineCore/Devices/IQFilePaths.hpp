#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EngineCore/SampleFormat.hpp"

namespace corvane::engine::IQFilePaths {

// The naming rules that tie a samples file to its sidecar; suffix tests are
// exact and case-sensitive.

// The path without one trailing ".cf32", ".cu8" or ".json".
std::string stem(const std::string& path);
std::string sidecarPath(const std::string& path);
// A samples path is kept; otherwise the stem's ".cf32" if it exists, else its
// ".cu8" if it exists, else ".cf32".
std::string samplesPath(const std::string& path);
std::optional<SampleFormat> formatOfSamplesPath(const std::string& path);

// Size in bytes of a regular file (links followed). `what` names the file in
// messages.
std::uint64_t requireRegularFile(const std::string& path, const std::string& what);
// A blocking read-only descriptor of a regular file; opened non-blocking first
// so that a FIFO or a device node cannot hang the open.
int openRegularFileForReading(const std::string& path, const std::string& what);
// The same, with a failed open worded "<openFailure>: <system text>" for a caller to whom the open
// is part of reading the file.
int openRegularFileForReading(const std::string& path, const std::string& what,
                              const std::string& openFailure);

} // namespace corvane::engine::IQFilePaths

#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/common.pb.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvane::tools::cli {

// One signal known to be in an IQ recording, as an offset from its centre.
struct SidecarSignal {
    std::string mode;
    int64_t offsetHz = 0;
    uint32_t bandwidthHz = 0;
};

// The keys play reads of the JSON sidecar beside an IQ file; a missing key leaves its zero value.
struct FileSidecar {
    uint64_t centerHz = 0;
    std::vector<SidecarSignal> expect;
    std::map<std::string, std::string> metadata;
};

// The sidecar of the IQ file at path: its extension replaced by ".json", else ".json" added. Neither
// readable gives an empty sidecar; one that cannot be decoded is an error.
Result<FileSidecar> readSidecar(const std::string& path);

// The mode the sidecar suggests and why ("the recording's sidecar says NFM"); unspecified and an
// empty reason when it names none (or names no mode).
struct SidecarMode {
    corvane::v1::DemodMode mode = corvane::v1::DEMOD_MODE_UNSPECIFIED;
    std::string reason;
};
SidecarMode sidecarMode(const FileSidecar& sidecar);

} // namespace corvane::tools::cli

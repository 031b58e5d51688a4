#pragma once

#include <string>

#include "corvane/v1/decode.pb.h"

namespace corvane::server {

// A decode job's configuration as proto3 JSON, as the kept-jobs file and the record sidecars keep it;
// "{}" when it cannot be written.
std::string decodeConfigText(const corvane::v1::DecodeConfig& config);

} // namespace corvane::server

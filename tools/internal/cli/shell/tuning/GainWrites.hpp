#pragma once

#include <corvane/v1/common.pb.h>

#include <string>
#include <vector>

namespace corvane::tools::cli {

// One write per setting of the gain text; none when it is empty or cannot be read.
std::vector<corvane::v1::GainWrite> gainWrites(const std::string& gain);

} // namespace corvane::tools::cli

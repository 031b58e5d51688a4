#pragma once

#include <string>

namespace corvane::common {

// "401 Unauthorized": the code and its reason phrase (the code and a space for a code without one).
std::string httpStatusLine(int status);

} // namespace corvane::common

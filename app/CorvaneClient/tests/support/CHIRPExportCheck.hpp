#pragma once

#include <string>

namespace corvane::app::testing {

// Every *.csv export in dir, read by our import and by Python's csv module: each record with a
// Frequency is a row with Python's hz, duplex, offset and tone, and no warning; two imports into an
// empty store (under scratchDir) cover every memory, the second adding none and keeping the ids.
// Reports through gtest's non-fatal expectations.
void expectExportsReadAsPythonReadsThem(const std::string& dir, const std::string& scratchDir);

} // namespace corvane::app::testing

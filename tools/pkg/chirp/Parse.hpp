#pragma once

#include "pkg/chirp/Row.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <istream>
#include <vector>

namespace corvane::tools::chirp {

struct Parsed {
    std::vector<Row> rows;
    std::vector<Skipped> skipped;
};

// "no Frequency column": an empty file, or a header without one.
Error ErrNoFrequency();
bool IsErrNoFrequency(const Error& e);

// Reads a CHIRP export: bad rows are set aside with a reason, bad cells become warnings of their row.
tools::Result<Parsed> Parse(std::istream& in);

} // namespace corvane::tools::chirp

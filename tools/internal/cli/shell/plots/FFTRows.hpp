#pragma once

#include "internal/cli/shell/plots/Charts.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <corvane/v1/bulk.pb.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::cli {

namespace v1 = corvane::v1;

// One loudest bin.
struct Peak {
    uint64_t CenterHz = 0;
    double Db = 0;
};

// medianDb, or 0 when that is not finite.
double floorOf(const std::vector<double>& row);
// Over the finite values: the one at floor(p / 100 * count) in ascending order; NaN when none.
double percentileDb(const std::vector<double>& row, double p);
// The loudest bin of each column's share of the row; -inf everywhere for an empty row.
std::vector<double> columnLevels(const std::vector<double>& row, int cols);
// Up to n local maxima at least minDb, loudest first, no two closer than the peak spacing.
std::vector<Peak> loudestBins(const std::vector<double>& row, uint64_t centerHz, uint64_t spanHz, int n,
                              double minDb);

// An unsigned integer in decimal.
void appendJSONUint(std::string& out, uint64_t v);
// The head every bulk row shares: {"seq":S,"sample_index":I,"center_hz":C,"span_hz":P (left open).
void appendRowHead(std::string& out, const v1::Frame& frame, const v1::StreamDescriptor& desc);
// A number as rows print it: shortest round-trip, fixed unless below 1e-6 or from 1e21 in
// magnitude. False (nothing appended) for NaN and the infinities.
bool appendJSONNumber(std::string& out, double x);
// One FFTRow line and its newline; extra is appended after floor_db as already-encoded
// ,"key":value text. A level that is no JSON number is an encoding error and appends nothing.
Status appendFFTRow(std::string& out, const v1::Frame& frame, const v1::StreamDescriptor& desc,
                    const std::vector<double>& bins, std::string_view extra = {});
// {"gap":{"from_sample":A,"to_sample":B}} and a newline.
std::string gapLine(const v1::Gap& gap);
// The peaks as a JSON array ([] when none).
Status appendPeaks(std::string& out, const std::vector<Peak>& peaks);

} // namespace corvane::tools::cli

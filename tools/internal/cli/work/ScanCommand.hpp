// work/: background work and stored data: scan, monitor, decode, watch, track, transcribe, records,
// bookmarks. It uses shell/ and tools/pkg/.
#pragma once

#include "internal/cli/shell/ScanProgress.hpp"
#include "internal/cli/shell/parser/App.hpp"
#include "internal/cli/shell/tuning/GainWords.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <corvane/v1/jobs.pb.h>
#include <corvane/v1/telemetry.pb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools::cli {

// The parsed command line of one scan.
struct ScanOptions {
    std::string rangeInput; // the range as typed, or the band's display name
    std::string bandName;   // the --band value as typed
    uint64_t minHz = 0;
    uint64_t maxHz = 0;
    uint32_t dwellMs = 0; // 0: the daemon's
    double minSNR = 0;    // applied here only
    bool sortBySNR = false;
    bool takeOver = false;
    std::string device;
    std::string deviceID;
    std::string gain;
};

// What a sweep left to print: the scan, absent when there is nothing, and the job as it ended.
struct SweepResult {
    std::optional<v1::Scan> scan;
    v1::Job job;
};

// Reads a range, else a band name (status 2 when neither); true for a band. A band sets input to its
// display name and parts to its members.
Result<bool> rangeOrBand(const std::string& arg, uint64_t& minHz, uint64_t& maxHz, std::string& input,
                         std::vector<std::string>* parts);
// Starts the scan job, follows it, cancels it on interrupt and fetches the scan.
Result<SweepResult> sweep(const Context& ctx, VerbSession& vs, const ScanOptions& o);
// Follows one job until it leaves RUNNING; DEGRADED ends it too.
Result<v1::Job> followJob(const Context& ctx, VerbSession& vs, const v1::Job& job, ScanProgress& progress);
MaybeError runScan(const Context& ctx, VerbSession& vs, const ScanOptions& o);

// The gain elements of the radio the scan ran on; none when it cannot tell.
GainElements scanGainElements(const v1::GetStateResponse& state, const std::string& deviceID,
                              const v1::Scan& scan);
Result<std::string> scanIDOf(const v1::Job& job);
std::string scanFailure(const v1::Job& job, const ui::Style& style);

void printScan(const App& app, const v1::Scan& scan, const GainElements& elements, const ScanOptions& o);
void printEmptyScan(const App& app, const v1::Scan& scan, const GainElements& elements, const ScanOptions& o);
std::vector<v1::Detection> scanRows(const v1::Scan& scan, const ScanOptions& o);
std::string emptyScanLine(const v1::Scan& scan, const ScanOptions& o, const GainElements& elements);
void emptyScanHints(const App& app, const v1::Scan& scan, const ScanOptions& o);
void printScanTable(const App& app, const v1::Scan& scan, const std::vector<v1::Detection>& rows,
                    const ScanOptions& o);
void printScanNotes(const App& app, const v1::Scan& scan, const std::vector<v1::Detection>& rows,
                    const ScanOptions& o);
std::string coverageNote(const v1::Scan& scan, const ScanOptions& o);
std::string unconfirmedNote(const std::vector<v1::Detection>& rows);
std::string widthCell(const v1::Detection& d, const v1::Scan& scan);
std::string bandCell(const v1::Detection& d);
std::string floorPhrase(const v1::Scan& scan);
std::string gainPhrase(const v1::Scan& scan, const GainElements& elements);
std::string scanArg(const ScanOptions& o);
// "%.3f" without trailing zeros or point: 146.52, 144.
std::string trimZeros(double mhz);
// The text coloured by its SNR over the 40 dB above the filter (or above 0 dB).
std::string snrInk(const ui::Style& style, std::string_view text, double minSNR, double snr);
// "1 signal", "3 signals".
std::string countOf(size_t n, const std::string& noun);

} // namespace corvane::tools::cli

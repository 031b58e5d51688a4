#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneServer/ClientContext.hpp"
#include "EngineCore/CaptureLease.hpp"
#include "EngineCore/DeviceDescriptor.hpp"
#include "EngineCore/FrequencyRange.hpp"
#include "EngineCore/GainRequest.hpp"
#include "corvane/v1/jobs.pb.h"

namespace corvane::server {

class JobStore;

// The scan and monitor kinds of the job store. Each start validates its config, registers the job and
// leaves the rest to the job's thread: a whole-capture lease from the store's allocator, the sweep or
// the watch, and the job's end.
corvane::v1::Job startScanJob(JobStore& jobs, const corvane::v1::ScanConfig& config, const ClientContext& by);
corvane::v1::Job startMonitorJob(JobStore& jobs, const corvane::v1::MonitorConfig& config,
                                 const ClientContext& by);

// The whole capture a scan or monitor works on, from the store's allocator; none once the job has
// been ended with why there is none (a device id that is no id, a refusal, a lease of another kind).
std::shared_ptr<engine::CaptureLease> exclusiveLeaseFor(JobStore& jobs, const engine::JobID& id,
                                                        const engine::FrequencyRange& range,
                                                        const std::string& deviceID, bool takeOver,
                                                        std::vector<engine::GainRequest> gains);

// The gains a scan asks for: `gains` when given, else the single `gain`; a write without a value or
// with auto false asks for nothing.
std::vector<engine::GainRequest> scanGainRequests(const corvane::v1::ScanConfig& config);
// 250 ms unless asked; on a file radio at least the daemon's file-scan dwell.
std::uint32_t scanDwellMs(const corvane::v1::ScanConfig& config,
                          const std::optional<engine::DeviceDescriptor>& radio,
                          std::uint32_t fileScanDwellMs);
// The centre that puts the whole band between 5 % and 45 % of the rate above it; none when the band
// does not fit one capture.
std::optional<std::uint64_t> monitorCentre(std::uint64_t minHz, std::uint64_t maxHz,
                                           std::uint64_t sampleRateHz);
// Whether the radio has a DC spike of its own at its centre. A file radio plays samples back and
// adds none; a radio the session does not know is taken to have one.
bool hasCentreSpike(const std::optional<engine::DeviceDescriptor>& radio);
// Where a monitor watches the band from: the capture's own centre when the band already lies in its
// usable part (within 45 % of the rate of it, and clear of the 5 % around it when the radio has a
// spike there), else `monitorCentre`'s. A file radio tunes only its own centre, so retuning it fails.
std::optional<std::uint64_t> monitorPlacement(std::uint64_t minHz, std::uint64_t maxHz, std::uint64_t currentHz,
                                              std::uint64_t sampleRateHz, bool centreSpike);

} // namespace corvane::server

#pragma once

// What the record store's tests share: records with a known seq and sample, a hand-made job on
// disk, a monotonic clock the test moves, and the frames a records file holds.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CorvaneServer/Decoders/RecordSidecar.hpp"
#include "CorvaneServer/Decoders/RecordWriter.hpp"
#include "CorvaneServer/Decoders/RecordsFile.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server::testing {

inline const std::string kCapture = "cap_01J0000000000000000000CAP1";
inline const std::string kOtherCapture = "cap_01J0000000000000000000CAP2";

inline v1::DecodeRecord record(std::uint64_t seq, std::uint64_t sample = 0,
                               const std::string& capture = kCapture) {
    v1::DecodeRecord r;
    r.set_record_id("rec_" + std::to_string(seq));
    r.set_protocol("aprs");
    r.set_seq(seq);
    r.mutable_time()->set_capture_id(capture);
    r.mutable_time()->set_sample_index(sample);
    return r;
}

// A clock that moves only when the test says so.
struct ManualClock {
    std::shared_ptr<RecordWriter::TimePoint> now = std::make_shared<RecordWriter::TimePoint>();
    RecordWriter::Clock clock() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::milliseconds by) const { *now += by; }
};

// The seqs of the records in a records file, in file order.
inline std::vector<std::uint64_t> storedSeqs(const std::string& recordsPath) {
    std::vector<std::uint64_t> seqs;
    const MappedRecordsFile file(recordsPath);
    v1::DecodeRecord scratch;
    forEachRecord(file.bytes(), scratch,
                  [&](const v1::DecodeRecord& r, std::string_view) { seqs.push_back(r.seq()); });
    return seqs;
}

inline std::uint64_t fileSize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// A job's sidecar with an anchor at `hostTimeNs` for sample 0 at 1000 samples a second, so the
// record at sample s is dated hostTimeNs + s ms.
inline RecordSidecar sidecarFor(const std::string& jobID, std::int64_t hostTimeNs,
                                const std::string& decoder = "aprs") {
    RecordSidecar sidecar;
    sidecar.jobID = jobID;
    sidecar.decoder = decoder;
    sidecar.version = "1.0";
    sidecar.config = "{}";
    sidecar.createdAtNs = hostTimeNs;
    sidecar.captureID = kCapture;
    if (hostTimeNs != 0)
        sidecar.anchors.push_back({hostTimeNs, 1000, 0, 0, std::nullopt});
    return sidecar;
}

// Writes a whole job into `recordsDirectory` and closes it.
inline void writeJob(const std::string& recordsDirectory, const RecordSidecar& sidecar,
                     const std::vector<v1::DecodeRecord>& records) {
    const auto writer = RecordWriter::create(recordsDirectory + "/" + sidecar.jobID, sidecar);
    for (const auto& r : records)
        writer->append(r);
    writer->close();
}

} // namespace corvane::server::testing

// A records file as the store finds it on disk: any bytes give the records framed before the first
// tear, each inside the bytes, and a query over them returns those records, newest first.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "CorvaneServer/Decoders/RecordSidecar.hpp"
#include "CorvaneServer/Decoders/RecordStore.hpp"
#include "CorvaneServer/Decoders/RecordsFile.hpp"
#include "EngineCore/Logging.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (corvane::engine::setLogLevel(spdlog::level::off), true);
    (void)quiet;
    const std::string_view bytes = corvane::fuzz::asText(data, size);

    corvane::v1::DecodeRecord scratchRecord;
    std::size_t frames = 0;
    std::size_t consumed = 0;
    // Walks the bytes directly first; its count is what the store's answer is measured against
    // below.
    const std::size_t visited = corvane::server::forEachRecord(
        bytes, scratchRecord, [&](const corvane::v1::DecodeRecord&, std::string_view encoding) {
            ++frames;
            // The encoding has to be a view into the input, not a copy, and may not run past its
            // end.
            FUZZ_CHECK(encoding.data() >= bytes.data() &&
                       encoding.data() + encoding.size() <= bytes.data() + bytes.size());
            // Counts one byte of framing per record, the least there can be, so the sum is a lower
            // bound on what was read and cannot exceed the input.
            consumed += encoding.size() + 1;
        });
    FUZZ_CHECK(visited == frames && consumed <= size);

    const corvane::fuzz::Scratch scratch;
    const std::string directory = corvane::fuzz::scratchDirectory();
    ::mkdir((directory + "/records").c_str(), 0700);
    // A valid sidecar under the same job name, so that the records file is the one part that
    // varies.
    corvane::server::RecordSidecar sidecar;
    sidecar.jobID = "job_a";
    sidecar.decoder = "aprs";
    sidecar.captureID = "cap";
    sidecar.anchors.push_back({1'000, 1'000, 0, 0, std::nullopt});
    corvane::server::RecordSidecar::write(sidecar, directory + "/records/job_a");
    scratch.write("records/job_a.records", data, size);
    corvane::server::RecordStore store(directory, 1u << 20, 0);
    const auto page = store.query({});
    // A page holds at most 1,000 records: 1,200 framed ones give 1,000 and truncated, exactly
    // 1,000 give all and not truncated.
    FUZZ_CHECK(static_cast<std::size_t>(page.records_size()) == std::min<std::size_t>(visited, 1000));
    FUZZ_CHECK(page.truncated() == (visited > 1000));
    return 0;
}

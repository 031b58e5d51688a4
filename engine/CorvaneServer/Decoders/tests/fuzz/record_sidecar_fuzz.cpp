// A record sidecar as the store finds it on disk: any text parses or is refused with a reason; what
// parses writes back to the same sidecar, dates records without overflowing, and is listed whole.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "CorvaneServer/Decoders/RecordSidecar.hpp"
#include "CorvaneServer/Decoders/RecordStore.hpp"
#include "EngineCore/Logging.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A function-local static, so the log level is set once, on the first input.
    static const bool quiet = (corvane::engine::setLogLevel(spdlog::level::off), true);
    (void)quiet;
    const std::string_view text = corvane::fuzz::asText(data, size);

    std::string error;
    const auto parsed = corvane::server::RecordSidecar::parse(text, error);
    FUZZ_CHECK(parsed.has_value() || !error.empty());
    if (parsed) {
        std::string again;
        // Compares the parsed values and not the text, since the input may be spaced or ordered
        // differently from what encode writes.
        const auto reread = corvane::server::RecordSidecar::parse(parsed->encode(), again);
        FUZZ_CHECK(reread.has_value() && *reread == *parsed);
        // The results are ignored: the calls are there to run the arithmetic at both ends of the
        // sample range and at the anchor itself.
        for (const auto& anchor : parsed->anchors) {
            (void)anchor.hostTime(0);
            (void)anchor.hostTime(anchor.fromSample);
            (void)anchor.hostTime(UINT64_MAX);
        }
    }

    const corvane::fuzz::Scratch scratch;
    const std::string directory = corvane::fuzz::scratchDirectory();
    ::mkdir((directory + "/records").c_str(), 0700);
    scratch.write("records/job_a.json", text);
    // The same three bytes for each input, so whether the job is listed depends on the sidecar
    // text alone.
    scratch.write("records/job_a.records", std::string_view("\x02\x60\x01", 3));
    corvane::server::RecordStore store(directory, 1u << 20, 0);
    const auto resources = store.resources();
    FUZZ_CHECK(resources.size() == (parsed ? 1u : 0u));
    corvane::v1::RecordQuery query;
    query.set_since_ns(1);
    query.set_until_ns(INT64_MAX);
    const auto page = store.query(query);
    FUZZ_CHECK(page.records_size() <= 1);
    // A sidecar that parses may still date its record outside the range, and then no anchors may
    // come back either. `parsed` is read just when a record was returned, which takes a listed
    // job.
    FUZZ_CHECK(page.anchors_size() ==
               (page.records_size() == 1 ? static_cast<int>(parsed->anchors.size()) : 0));
    return 0;
}

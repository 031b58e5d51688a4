// kept-jobs.json as the daemon may find it at start: any text is read or refused as a whole, what it
// reads survives a rewrite unchanged, and resuming its jobs starts only those with a job id and a
// config that parses.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CorvaneServer/Jobs/JobStore.hpp"
#include "CorvaneServer/Jobs/KeptJobsFile.hpp"
#include "EngineCore/Logging.hpp"

using corvane::server::ClientContext;
using corvane::server::JobResumption;
using corvane::server::JobStore;
using corvane::server::KeptJob;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (corvane::engine::setLogLevel(spdlog::level::off), true);
    (void)quiet;
    const std::string_view text = corvane::fuzz::asText(data, size);

    std::vector<KeptJob> decoded;
    bool parses = true;
    try {
        decoded = corvane::server::decodeKeptJobs(text);
    } catch (const corvane::server::KeptJobsError&) {
        parses = false;
    }
    if (parses)
        FUZZ_CHECK(corvane::server::decodeKeptJobs(corvane::server::encodeKeptJobs(decoded)) == decoded);

    const corvane::fuzz::Scratch scratch;
    const std::string path = scratch.write(corvane::server::keptJobsFileName, text);
    ::chmod(path.c_str(), 0600);
    int starts = 0;
    corvane::server::JobStoreConfig config;
    config.storeDirectory = corvane::fuzz::scratchDirectory();
    config.kinds.decode = [&](JobStore&, const corvane::v1::DecodeConfig&, const ClientContext&,
                              const std::optional<JobResumption>& resuming) {
        FUZZ_CHECK(resuming.has_value());
        ++starts;
        return corvane::v1::Job();
    };
    const auto store = JobStore::create(nullptr, config);
    const std::vector<KeptJob> read = store->readKept();
    FUZZ_CHECK(read == decoded);
    int resumable = 0;
    for (const KeptJob& job : read) {
        resumable += corvane::engine::JobID::fromString(job.jobID) ? 1 : 0;
        store->resume(job);
    }
    FUZZ_CHECK(starts <= resumable);
    return 0;
}

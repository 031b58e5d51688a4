// The answer line of a key-check worker: any text gives a check with a known outcome, and an
// outcome the daemon does not know is never taken for one it does.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "CorvaneServer/AI/WorkerProcess.hpp"

using corvane::server::WorkerProcess;
using corvane::v1::CredentialCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(corvane::fuzz::asText(data, size));
    const CredentialCheck check = WorkerProcess::parse(line);
    FUZZ_CHECK(check.outcome() == CredentialCheck::ACCEPTED || check.outcome() == CredentialCheck::REJECTED ||
               check.outcome() == CredentialCheck::UNAVAILABLE);
    if (check.outcome() != CredentialCheck::UNAVAILABLE)
        FUZZ_CHECK(line.find("accepted") != std::string::npos || line.find("rejected") != std::string::npos ||
                   line.find('\\') != std::string::npos);
    return 0;
}

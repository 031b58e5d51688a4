// Binary row records read back from a file: any bytes either split into whole records whose payloads
// are exactly what their headers promise, or are refused; records written again give the same bytes.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "internal/cli/charts/FFTRecords.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace corvane::tools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = corvane::fuzz::asText(data, size);
    for (bool u8 : {false, true}) {
        auto records = cli::readFFTRecords(bytes, u8);
        if (!records) {
            FUZZ_CHECK(!records.error().message().empty());
            continue;
        }
        std::string again;
        for (const auto& r : *records) {
            FUZZ_CHECK(r.payload.size() == cli::fftRecordPayload(r.bins, u8));
            FUZZ_CHECK(cli::appendFFTRecord(again, r.bins, r.seq, r.payload, u8));
        }
        FUZZ_CHECK(again == bytes);
    }
    return 0;
}

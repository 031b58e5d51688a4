// labels.json as the app or a user may leave it: any bytes open as a store or come back as an error,
// and the file a change saves reads back with every label it held and the change.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "pkg/labels/Store.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

using namespace corvane::tools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const corvane::fuzz::Scratch scratch;
    const std::string path = scratch.write("labels.json", data, size);
    auto store = labels::Store::Open(path);
    if (!store)
        return 0;
    const std::map<std::string, labels::Label> before = store->labels();

    // A device the file does not name yet: labelled (one save), then unlabelled (another).
    std::string device = "fuzz-device";
    while (before.count(device) != 0)
        device += "+";
    store->Now = [] { return std::int64_t{1'700'000'000'000'000'000}; };
    const auto [set, setError] = store->Set(device, "Fuzz", "aprs");
    FUZZ_CHECK(!setError && set.Name == "Fuzz");
    {
        const auto labelled = labels::Store::Open(path);
        FUZZ_CHECK(labelled.ok());
        auto expected = before;
        expected[device] = set;
        FUZZ_CHECK(labelled->labels() == expected);
    }
    const auto [removed, removeError] = store->Delete(device);
    FUZZ_CHECK(removed && !removeError);
    const auto reopened = labels::Store::Open(path);
    FUZZ_CHECK(reopened.ok());
    FUZZ_CHECK(reopened->labels() == before);
    return 0;
}

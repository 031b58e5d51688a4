// The device-ID map file as it may be found on disk: any bytes read as a map or as an empty one; the
// first write keeps a file that did not decode as "<path>.bad" byte for byte, and what is written
// reads back equal.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "EngineCore/Devices/DeviceIDMap.hpp"
#include "EngineCore/Devices/DeviceIDMapFile.hpp"
#include "EngineCore/EngineError.hpp"
#include "EngineCore/Logging.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

using namespace corvane::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (setLogLevel(spdlog::level::off), true);
    (void)quiet;
    const std::string_view text = corvane::fuzz::asText(data, size);

    std::optional<DeviceIDMap> decoded;
    try {
        decoded = DeviceIDMap::decode(text);
    } catch (const EngineError&) {
    }

    const corvane::fuzz::Scratch scratch;
    const std::string path = scratch.write("device-ids.json", text);
    DeviceIDMapFile file(path);
    const DeviceIDMap map = file.read();
    FUZZ_CHECK(map == decoded.value_or(DeviceIDMap{}));

    FUZZ_CHECK(file.write(map));
    if (decoded) {
        FUZZ_CHECK(!std::filesystem::exists(path + ".bad"));
    } else {
        FUZZ_CHECK(corvane::fuzz::fileContents(path + ".bad") == text);
    }
    FUZZ_CHECK(DeviceIDMapFile(path).read() == map);
    FUZZ_CHECK(DeviceIDMap::decode(corvane::fuzz::fileContents(path)) == map);
    return 0;
}

// devices.json as it may be found: any bytes give a list (empty for a file that is no device list);
// the first write keeps such a file as "<path>.bad" byte for byte, and a rewrite of the list read
// gives the same list, duplicates and order included, to the next daemon.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include "CorvaneServer/RememberedDevices.hpp"
#include "EngineCore/Logging.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using corvane::server::RememberedDevices;
using corvane::server::RememberedEndpoint;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (corvane::engine::setLogLevel(spdlog::level::off), true);
    (void)quiet;
    const corvane::fuzz::Scratch scratch;
    const std::string_view text = corvane::fuzz::asText(data, size);
    const std::string path = scratch.write(RememberedDevices::kFileName, text);

    RememberedDevices devices(path);
    const std::vector<RememberedEndpoint> first = devices.list();
    // Without the member's name (plain or escaped) the text cannot be a device list.
    const bool damaged = first.empty() && text.find("rtl_tcp") == std::string_view::npos &&
                         text.find('\\') == std::string_view::npos;

    // An endpoint the file cannot hold yet, added and taken away again: two full rewrites.
    RememberedEndpoint extra{"fuzz.invalid", 1};
    while (std::find(first.begin(), first.end(), extra) != first.end())
        ++extra.port;
    devices.remember(extra);
    devices.forget(extra);
    FUZZ_CHECK(devices.list() == first);

    FUZZ_CHECK(RememberedDevices(path).list() == first);
    const bool keptAside = std::filesystem::exists(path + ".bad");
    FUZZ_CHECK(keptAside || !damaged);
    if (keptAside)
        FUZZ_CHECK(first.empty() && corvane::fuzz::fileContents(path + ".bad") == text);
    return 0;
}

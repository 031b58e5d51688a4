// What `systemctl --user show` prints, or anything in its place: a status is read or none, and
// never one the LoadState and UnitFileState lines do not name.

#include "FuzzCheck.hpp"

#include "CorvaneClient/Link/DaemonAgent.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto status = corvane::app::DaemonAgent::statusFromShow(text);
    if (status) {
        FUZZ_CHECK(text.find("LoadState=") != std::string_view::npos ||
                   text.find("UnitFileState=") != std::string_view::npos);
    }
    return 0;
}

// A manifest.json as the daemon may find it in a decoder directory: any text is listed or skipped
// whole, and what is listed has a name, the directory it was found in and an absolute program.

#include "FuzzCheck.hpp"
#include "FuzzScratch.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "CorvaneServer/Decoders/DecoderRegistry.hpp"
#include "EngineCore/Logging.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (corvane::engine::setLogLevel(spdlog::level::off), true);
    (void)quiet;
    const std::string_view text = corvane::fuzz::asText(data, size);

    std::string error;
    const auto parsed = corvane::server::DecoderRegistry::parseManifest(text, error);
    FUZZ_CHECK(parsed.has_value() || !error.empty());

    const corvane::fuzz::Scratch scratch;
    const std::string path = scratch.write("manifest.json", text);
    ::chmod(path.c_str(), 0600);
    const std::string directory = corvane::fuzz::scratchDirectory();
    ::chmod(directory.c_str(), 0700);
    const corvane::server::DecoderRegistry registry({directory}, {});
    const auto found = registry.scan();
    FUZZ_CHECK(found.size() <= 1);
    for (const auto& installed : found) {
        FUZZ_CHECK(parsed.has_value() && installed.manifest.name() == parsed->name());
        FUZZ_CHECK(!installed.manifest.name().empty());
        FUZZ_CHECK(!installed.executablePath.empty() && installed.executablePath.front() == '/');
        FUZZ_CHECK(registry.find(installed.manifest.name()).has_value());
    }
    return 0;
}

// corvdec-speech's command line, as a manifest's args could give it: arguments split at NUL bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pkg/decoders/speech/CommandLine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back().push_back(static_cast<char>(data[i]));
        }
    }
    static const int devnull = ::open("/dev/null", O_WRONLY);
    (void)corvane::tools::speech::parseCommandLine(args, devnull);
    return 0;
}

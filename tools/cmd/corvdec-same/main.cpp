// corvdec-same: SAME/EAS alert headers from weather-radio audio, on the plug-in pipe.
#include <memory>

#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/same/SameDecoder.hpp"
#include "pkg/plugin/Runtime.hpp"

int main(int argc, char** argv) {
    using corvane::tools::same::SameDecoder;
    return corvane::tools::plugin::Main(
        argc, argv, corvane::tools::same::sameManifest(),
        [](std::uint32_t rate) { return std::make_unique<SameDecoder>(rate); });
}

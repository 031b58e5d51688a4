// corvdec-ais: AIS ship reports from the FM discriminator, on the plug-in pipe.
#include <memory>

#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/ais/AisDecoder.hpp"
#include "pkg/plugin/Runtime.hpp"

int main(int argc, char** argv) {
    using corvane::tools::ais::AisDecoder;
    return corvane::tools::plugin::Main(
        argc, argv, corvane::tools::ais::aisManifest(),
        [](std::uint32_t rate) { return std::make_unique<AisDecoder>(rate); });
}

// corvdec-aprs: APRS packets from 2 m FM audio, as records on the plug-in pipe.
#include <memory>

#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/aprs/AprsDecoder.hpp"
#include "pkg/plugin/Runtime.hpp"

int main(int argc, char** argv) {
    using corvane::tools::aprs::AprsDecoder;
    return corvane::tools::plugin::Main(
        argc, argv, corvane::tools::aprs::aprsManifest(),
        [](std::uint32_t rate) { return std::make_unique<AprsDecoder>(rate); });
}

// corvdec-iqstat: the power of a capture's IQ, half a second at a time, on the plug-in pipe.
#include <memory>

#include "corvane/v1/decode.pb.h"
#include "pkg/decoders/iqstat/IQStatDecoder.hpp"
#include "pkg/plugin/Runtime.hpp"

int main(int argc, char** argv) {
    using corvane::tools::iqstat::IQStatDecoder;
    return corvane::tools::plugin::MainIQ(
        argc, argv, corvane::tools::iqstat::iqstatManifest(),
        [](std::uint32_t rate) { return std::make_unique<IQStatDecoder>(rate); });
}

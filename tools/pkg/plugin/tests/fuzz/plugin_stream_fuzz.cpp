// The plug-in's side of the pipe: a key, a descriptor and frames, in any bytes a daemon might send.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "pkg/plugin/Runtime.hpp"

namespace {

class Discard : public corvane::tools::plugin::Decoder {
public:
    void feed(std::span<const float>, const corvane::v1::SampleTime*, const corvane::v1::Gap*,
              const corvane::tools::plugin::RecordSink&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int in[2], out[2];
    if (::pipe(in) != 0) {
        return 0;
    }
    if (::pipe(out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return 0;
    }
    // The first byte says whether a key is announced; the rest is the stream, cut to what a pipe holds.
    const bool key = size > 0 && (data[0] & 1) != 0;
    const std::size_t rest = size > 0 ? size - 1 : 0;
    (void)!::write(in[1], data + (size > 0 ? 1 : 0), rest < 60000 ? rest : 60000);
    ::close(in[1]);
    ::close(out[0]); // records go nowhere: the writer must survive that
    ::setenv("CORVANE_KEY_ON_STDIN", key ? "1" : "0", 1);
    const int devnull = ::dup(2);
    corvane::tools::plugin::runStreams({in[0], out[1], devnull},
                                       [](std::uint32_t) { return std::make_unique<Discard>(); });
    ::close(devnull);
    ::close(in[0]);
    ::close(out[1]);
    return 0;
}

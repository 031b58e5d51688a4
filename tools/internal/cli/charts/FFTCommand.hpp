#pragma once

#include "internal/cli/shell/parser/BufferedOutput.hpp"
#include "internal/cli/shell/tuning/VerbSession.hpp"

#include <corvane/v1/bulk.pb.h>

#include <cstdint>
#include <string>

namespace corvane::tools::cli {

// What corv fft was asked for.
struct FFTOptions {
    uint32_t bins = 1024;
    double rate = 10;
    bool binary = false;
    bool u8 = false;
    int64_t count = 0;
    uint64_t freq = 0; // 0: no --freq
    std::string device;
};

// Writes the frames of a row stream as FFTRow lines (gap lines first) or as binary records until
// the count, the context or the stream's end. A binary frame whose payload is not exactly the
// descriptor's bins is skipped rather than written with a header that lies; skipped counts them.
class FFTPrinter {
public:
    FFTPrinter(BufferedOutput& out, const v1::StreamDescriptor& desc, bool binary);
    // The frame's lines or record; written says whether a row was written.
    Status frame(const v1::Frame& frame, bool& written);
    int skipped() const { return skipped_; }

private:
    BufferedOutput* out_;
    const v1::StreamDescriptor* desc_;
    bool binary_;
    bool u8_;
    uint32_t bins_;
    std::string line_;
    int skipped_ = 0;
};

// The fft command's work once the device is chosen: the capture, the stream, the rows.
MaybeError runFFT(const Context& ctx, VerbSession& vs, const FFTOptions& opts);

} // namespace corvane::tools::cli

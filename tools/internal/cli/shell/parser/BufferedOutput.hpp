#pragma once

#include "pkg/corvane/base/Result.hpp"

#include <array>
#include <iosfwd>
#include <string_view>

namespace corvane::tools::cli {

// Standard output through a 4096-byte buffer written with write(2) to a descriptor (or to a stream
// when there is none). Nothing reaches the output before flush, or before the buffer fills.
class BufferedOutput {
public:
    BufferedOutput(int fd, std::ostream* stream) : fd_(fd), stream_(stream) {}
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;

    Status put(std::string_view bytes);
    Status flush();

private:
    Status drain(std::string_view bytes);

    int fd_;
    std::ostream* stream_;
    std::array<char, 4096> buf_{};
    size_t used_ = 0;
};

} // namespace corvane::tools::cli

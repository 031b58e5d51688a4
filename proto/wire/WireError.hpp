#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace corvane::wire {

// A failure of the size-delimited framing; the kind lets a reader tell a torn tail from bad data.
class WireError : public std::runtime_error {
public:
    enum class Kind {
        tooLarge,  // a length above the limit, refused before any of the body is read or written
        truncated, // the input ended inside a length or a body
        malformed, // a length varint longer than ten bytes, or a body that does not parse
        io,        // the descriptor failed to read or write
    };

    WireError(Kind kind, const std::string& message);

    Kind kind() const { return kind_; }

    static WireError tooLarge(std::size_t bytes, std::size_t limit);
    static WireError truncated();
    static WireError io(const char* operation, int errnoValue);

private:
    Kind kind_;
};

} // namespace corvane::wire

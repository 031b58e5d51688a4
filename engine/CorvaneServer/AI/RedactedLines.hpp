#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace corvane::server {

// A child's standard-error lines with a key removed before anyone logs them. The line reader cuts a
// line without a newline at ErrorLineBuffer::kMaxLineBytes, which could split a key between two
// pieces: a piece that long keeps its last bytes back (as many as the longest form of the key, less
// one) and joins them to the next piece before redacting, so no form escapes across a cut. What is
// held back goes out at finish() or when the object goes.
class RedactedLines {
public:
    using Sink = std::function<void(const std::string&)>;

    RedactedLines(std::string key, Sink sink);
    ~RedactedLines();
    RedactedLines(const RedactedLines&) = delete;
    RedactedLines& operator=(const RedactedLines&) = delete;

    // One line (or cut piece) as the reader delivered it.
    void line(const std::string& text);
    // Delivers what is held back, if anything.
    void finish();

private:
    const std::string key_;
    const Sink sink_;
    const std::size_t keep_; // bytes a cut piece holds back
    std::string held_;
};

} // namespace corvane::server

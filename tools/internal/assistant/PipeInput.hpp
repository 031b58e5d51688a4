#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

namespace corvane::tools::assistant {

// Size-delimited messages from a descriptor through one 4096-byte buffer, shared by the key, the
// start record and every event so nothing read ahead is lost. A read waits in slices so a stop
// request ends it.
class PipeInput {
public:
    static constexpr size_t kBufferBytes = 4096;
    static constexpr size_t kMaxMessageBytes = 4194304;

    enum class Result { message, end, truncated, failed, stopped };

    explicit PipeInput(int fd) : fd_(fd), buffer_(kBufferBytes) {}

    Result next(std::string& body, const std::stop_token& stop = {});
    // One line up to and including "\n" (or the end); false at the end with nothing read.
    bool line(std::string& out, const std::stop_token& stop = {});
    const std::string& error() const { return error_; }

private:
    // One more byte; false at the end, on a failure or a stop.
    bool byte(char& c, const std::stop_token& stop);
    bool fill(const std::stop_token& stop);

    int fd_;
    std::vector<char> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool failed_ = false;
    bool stopped_ = false;
    std::string error_;
};

// The framing of one message in memory, for tests and the fuzz target: a varint length and the body.
std::string delimited(const std::string& body);

} // namespace corvane::tools::assistant

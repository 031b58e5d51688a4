#pragma once

#include "internal/mcp/Schema.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::tools::mcp {

// JSON-RPC 2.0 error codes, and the protocol's own for an unsupported version.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kUnsupportedVersion = -32022;

// The longest message a peer may send; a longer one is refused and skipped to its newline.
inline constexpr size_t kMaxMessageBytes = 4u << 20;

Json resultMessage(const Json& id, Json result);
Json errorMessage(const Json& id, int code, const std::string& message, const Json* data = nullptr);
Json notificationMessage(const std::string& method, Json params);

// One message on one line: invalid UTF-8 becomes U+FFFD instead of ending the process.
std::string dumpLine(const Json& message);

// Splits a byte stream into messages at newlines. A line longer than kMaxMessageBytes is reported
// once through onOversized and its bytes up to the next newline are dropped; the line limit keeps
// a peer that never sends a newline from growing memory without bound.
class LineReader {
public:
    LineReader(std::function<void(std::string_view)> onLine, std::function<void()> onOversized,
               size_t limit = kMaxMessageBytes)
        : onLine_(std::move(onLine)), onOversized_(std::move(onOversized)), limit_(limit) {}

    void feed(std::string_view bytes);
    // End of input: a last line without a newline still counts.
    void finish();

private:
    std::function<void(std::string_view)> onLine_;
    std::function<void()> onOversized_;
    size_t limit_;
    std::string pending_;
    bool skipping_ = false;
};

} // namespace corvane::tools::mcp

/*
 * Builds JSON-RPC 2.0 envelopes and cuts a byte stream into lines, carrying an unfinished line in
 * pending_ from one feed to the next.
 */
#include "internal/mcp/JsonRpc.hpp"

namespace corvane::tools::mcp {

Json resultMessage(const Json& id, Json result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json errorMessage(const Json& id, int code, const std::string& message, const Json* data) {
    Json error = {{"code", code}, {"message", message}};
    if (data != nullptr) {
        error["data"] = *data;
    }
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

Json notificationMessage(const std::string& method, Json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

std::string dumpLine(const Json& message) {
    // No indentation is used and dump escapes newlines inside strings, so the one appended is the
    // line's only newline.
    std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    line.push_back('\n');
    return line;
}

void LineReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t nl = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, nl);
        if (!skipping_) {
            // Checked before appending, so pending_ never grows past limit_: with a limit of 10
            // and 8 bytes pending, a piece of 3 starts the skipping.
            if (pending_.size() + piece.size() > limit_) {
                skipping_ = true;
                pending_.clear();
                pending_.shrink_to_fit();
                onOversized_();
            } else {
                pending_.append(piece);
            }
        }
        if (nl == std::string_view::npos) {
            return;
        }
        if (!skipping_) {
            std::string line;
            line.swap(pending_);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            onLine_(line);
        }
        // The newline ends a skipped line too, so the next one starts afresh.
        skipping_ = false;
        bytes.remove_prefix(nl + 1);
    }
}

void LineReader::finish() {
    if (!skipping_ && !pending_.empty()) {
        std::string line;
        line.swap(pending_);
        onLine_(line);
    }
    skipping_ = false;
}

} // namespace corvane::tools::mcp

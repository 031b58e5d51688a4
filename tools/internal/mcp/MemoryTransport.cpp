/*
 * Runs a Connection in the same process and plays its client. Outgoing messages are passed as JSON
 * text straight to conn_->receive on the caller's thread. What the connection sends comes back
 * through deliver, possibly on a worker thread, and is sorted under mu_ into answers and the rest.
 * await then picks out the answer with the wanted id or gives up at the timeout.
 */
#include "internal/mcp/MemoryTransport.hpp"

namespace corvane::tools::mcp {

MemoryClient::MemoryClient(const Server& server, const Context& ctx, common::JThreadStart start)
    : conn_(std::make_unique<Connection>(
          server, [this](const Json& msg) { deliver(msg); }, ctx, Connection::kWorkers, std::move(start))) {}

MemoryClient::~MemoryClient() {
    close();
}

void MemoryClient::close() {
    if (conn_) {
        conn_->close();
    }
    cv_.notify_all();
}

void MemoryClient::deliver(const Json& msg) {
    {
        std::lock_guard lock(mu_);
        // Batch answers are arrays, and errors for unreadable lines carry a null id, so both land
        // in unsolicited_ beside the notifications.
        const bool answer = msg.is_object() && msg.contains("id") && !msg["id"].is_null();
        if (answer) {
            answers_.push_back(msg);
        } else {
            unsolicited_.push_back(msg);
        }
    }
    cv_.notify_all();
}

Json MemoryClient::send(const std::string& method, Json params) {
    Json id;
    {
        std::lock_guard lock(mu_);
        id = nextID_++;
    }
    Json msg = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
    // mu_ must be free here: a quick answer is delivered inside receive, on this thread, and
    // deliver locks mu_.
    conn_->receive(msg.dump());
    return id;
}

std::optional<Json> MemoryClient::await(const Json& id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    std::optional<Json> found;
    // The predicate runs before any waiting, so an answer that arrived during send is found at
    // once. It is taken out of answers_, while answers to other ids stay for their own callers.
    cv_.wait_for(lock, timeout, [&] {
        for (auto it = answers_.begin(); it != answers_.end(); ++it) {
            if (it->is_object() && (*it)["id"] == id) {
                found = std::move(*it);
                answers_.erase(it);
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<Json> MemoryClient::request(const std::string& method, Json params,
                                          std::chrono::milliseconds timeout) {
    return await(send(method, std::move(params)), timeout);
}

void MemoryClient::notify(const std::string& method, Json params) {
    Json msg = {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    conn_->receive(msg.dump());
}

void MemoryClient::sendLine(const std::string& line) {
    conn_->receive(line);
}

std::vector<Json> MemoryClient::takeUnsolicited() {
    std::lock_guard lock(mu_);
    std::vector<Json> out;
    out.swap(unsolicited_);
    return out;
}

std::optional<Json> MemoryClient::initialize(const std::string& name, const std::string& version,
                                             const std::string& protocolVersion) {
    auto answer = request("initialize", {{"protocolVersion", protocolVersion},
                                         {"capabilities", Json::object()},
                                         {"clientInfo", {{"name", name}, {"version", version}}}});
    if (answer && answer->contains("result")) {
        notify("notifications/initialized", Json::object());
    }
    return answer;
}

std::optional<Json> MemoryClient::callTool(const std::string& name, Json arguments,
                                           std::chrono::milliseconds timeout) {
    auto answer = request("tools/call", {{"name", name}, {"arguments", std::move(arguments)}}, timeout);
    if (!answer) {
        return std::nullopt;
    }
    if (answer->contains("error")) {
        // An empty return covers both a timeout and an error answer; only the latter updates
        // lastError_.
        lastError_ = (*answer)["error"];
        return std::nullopt;
    }
    return (*answer)["result"];
}

} // namespace corvane::tools::mcp

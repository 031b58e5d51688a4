#pragma once

#include "internal/mcp/Connection.hpp"
#include "internal/mcp/Server.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools::mcp {

// The client side of an in-process connection to a server: requests go in as messages and their
// answers are awaited by id; notifications from the server are kept in arrival order.
class MemoryClient {
public:
    // start: where the connection's threads come from (empty: plain threads; tests refuse them).
    explicit MemoryClient(const Server& server, const Context& ctx = {}, common::JThreadStart start = {});
    ~MemoryClient();
    MemoryClient(const MemoryClient&) = delete;
    MemoryClient& operator=(const MemoryClient&) = delete;

    // Sends a request and waits for its whole answer (result or error); none when the time ran
    // out or the connection closed.
    std::optional<Json> request(const std::string& method, Json params,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Sends a request without waiting; its id, for await and cancel.
    Json send(const std::string& method, Json params);
    std::optional<Json> await(const Json& id, std::chrono::milliseconds timeout);
    void notify(const std::string& method, Json params);
    // A raw line, as a peer on a pipe would write it.
    void sendLine(const std::string& line);
    // What came without an id of a request: notifications, batch answers and errors about unreadable
    // input (id null), in order.
    std::vector<Json> takeUnsolicited();

    // initialize with this client's name and version, then notifications/initialized.
    std::optional<Json> initialize(const std::string& name, const std::string& version,
                                   const std::string& protocolVersion = "2025-11-25");
    // The result of tools/call; none when the call got no answer or a protocol error (in lastError).
    std::optional<Json> callTool(const std::string& name, Json arguments,
                                 std::chrono::milliseconds timeout = std::chrono::minutes(10));
    const Json& lastError() const { return lastError_; }

    // Ends the connection: calls in flight are cancelled.
    void close();

private:
    void deliver(const Json& msg);

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Json> answers_;
    std::vector<Json> unsolicited_;
    int64_t nextID_ = 1;
    Json lastError_;
    std::unique_ptr<Connection> conn_;
};

} // namespace corvane::tools::mcp

#pragma once

#include "internal/mcp/JsonRpc.hpp"
#include "internal/mcp/Server.hpp"
#include "internal/mcp/WorkerPool.hpp"
#include "pkg/corvane/base/Context.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::tools::mcp {

// One peer's session with a server: reads its messages, answers them, and runs tools/call and
// resources/read on pooled workers, each call under its own context.
class Connection {
public:
    static constexpr size_t kWorkers = 8;
    // How long a client may cache a list: the catalogue never changes.
    static constexpr int64_t kListTTLMs = 86'400'000;

    // send is called with one whole message at a time, never from two threads at once.
    // Throws std::runtime_error saying so when the workers' threads cannot start; start is where
    // every thread of the connection comes from (empty: plain threads; tests refuse them).
    Connection(const Server& server, std::function<void(const Json&)> send, const Context& ctx = {},
               size_t workers = kWorkers, common::JThreadStart start = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One line of input: a message or a batch.
    void receive(std::string_view line);
    // A line longer than the limit was dropped.
    void oversized();
    // Cancels the calls in flight, lets the workers finish and sends nothing more.
    void close();

    // The version the session was initialised with; empty before initialize.
    std::string version() const;

private:
    using Reply = std::function<void(std::optional<Json>)>;
    struct Call;

    void handle(const Json& msg, const Reply& reply);
    void notification(const std::string& method, const Json& params);
    std::optional<Json> request(const Json& id, const std::string& method, const Json& params, bool modern,
                                const Reply& reply);
    std::optional<Json> initialize(const Json& id, const Json& params);
    Json discover() const;
    // Starts a call on a worker; its answer goes through reply (none when it was cancelled).
    void startCall(const Json& id, const Json& params, const std::string& method, double bound, bool modern,
                   const Reply& reply, std::function<Json(const Context&)> work);
    std::optional<Json> toolCall(const Json& id, const Json& params, bool modern, const Reply& reply);
    std::optional<Json> resourceRead(const Json& id, const Json& params, bool modern, const Reply& reply);
    void emit(const Json& msg);

    const Server& server_;
    std::function<void(const Json&)> send_;
    Context root_;
    CancelFunc cancelRoot_;
    std::mutex sendMu_;
    bool closed_ = false; // under sendMu_

    mutable std::mutex mu_;
    bool initialized_ = false;
    std::string version_;
    std::map<std::string, std::shared_ptr<Call>> inFlight_; // by the request id's JSON text
    common::JThreadStart threadStart_;
    WorkerPool pool_;
};

} // namespace corvane::tools::mcp

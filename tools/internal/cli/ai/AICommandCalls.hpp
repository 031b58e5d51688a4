// ai/: corv ai, ask and worker: provider keys, usage and the assistant's conversations. It uses
// shell/, mcp/ (the worker drives the radio through its tools) and tools/internal/assistant.
#pragma once

#include "internal/cli/shell/parser/App.hpp"
#include "pkg/corvane/Client.hpp"

#include <memory>
#include <utility>

namespace corvane::tools::cli {

// One connection for a run of the ai and ask commands: dials, hands the client to use, and closes it
// whatever use returns. A dial that fails is the daemon not running.
template <class Use> auto withDaemon(const Context& ctx, const App& app, Use&& use) {
    using Out = decltype(use(std::declval<Client&>()));
    auto client = app.dial(ctx);
    if (!client) {
        return Out(app.notRunning(client.error()));
    }
    struct Closer {
        std::shared_ptr<Client> c;
        ~Closer() { (void)c->Close(); }
    } closer{*client};
    return use(**client);
}

// One call on client; a failure reads as the daemon not running where it is that.
template <class Resp, class Fn>
Result<Resp> callDaemon(const Context& ctx, const App& app, Client& client, Fn&& fn) {
    auto got = client.call<Resp>(ctx, std::forward<Fn>(fn));
    if (!got) {
        return app.notRunning(got.error());
    }
    return got;
}

// A run that makes a single call: fn(Client&, grpc::ClientContext*, Resp*) performs it.
template <class Resp, class Fn> Result<Resp> callDaemonOnce(const Context& ctx, const App& app, Fn&& fn) {
    return withDaemon(ctx, app, [&](Client& client) {
        return callDaemon<Resp>(ctx, app, client,
                                [&](grpc::ClientContext* cc, Resp* resp) { return fn(client, cc, resp); });
    });
}

} // namespace corvane::tools::cli

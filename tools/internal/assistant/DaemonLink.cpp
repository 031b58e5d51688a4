/*
 * Implements the DaemonLink interface on top of a Client. dialDaemonLink connects first and wraps
 * the client only on success, so a DefaultDaemonLink starts out with a dialled connection.
 */
#include "internal/assistant/Worker.hpp"

#include "pkg/corvane/Client.hpp"

namespace corvane::tools::assistant {

namespace {

class DefaultDaemonLink : public DaemonLink {
public:
    explicit DefaultDaemonLink(std::shared_ptr<Client> client) : client_(std::move(client)) {}

    MaybeError reportUsage(const Context& ctx, const v1::UsageReport& report) override {
        // call supplies the client context and the reply object. The reply is empty, so only the
        // error, if any, is passed on.
        auto r = client_->call<v1::Empty>(ctx, [&](grpc::ClientContext* cc, v1::Empty* resp) {
            return client_->UsageStub().ReportUsage(cc, report, resp);
        });
        return r.maybeError();
    }

    // Passes on just the name from the daemon's answer; the error comes back unchanged.
    Result<std::string> resolveDecoder(const Context& ctx, const std::string& name) override {
        auto r = client_->ResolveDecoder(ctx, name);
        if (!r) {
            return r.error();
        }
        return r->name;
    }

    void close() override { (void)client_->Close(); }

private:
    std::shared_ptr<Client> client_;
};

} // namespace

Result<std::unique_ptr<DaemonLink>> dialDaemonLink(const Context& ctx, const std::string& socketPath) {
    auto client = Dial(ctx, socketPath, {WithKind("mcp"), WithLabel("assistant")});
    if (!client) {
        return client.error();
    }
    // The conversion to the base pointer is spelled out because Result would otherwise need two
    // user-defined conversions in a row.
    return std::unique_ptr<DaemonLink>(std::make_unique<DefaultDaemonLink>(std::move(*client)));
}

} // namespace corvane::tools::assistant

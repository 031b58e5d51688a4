/*
 * Adapts a daemon connection to the source interface the mirror follows, passing each call
 * straight through.
 */
#include "CorvaneClient/Link/MirrorSource.hpp"

#include "CorvaneClient/Link/DaemonConnection.hpp"

namespace corvane::app {

namespace {

class ConnectionSource : public MirrorSource {
public:
    explicit ConnectionSource(std::shared_ptr<DaemonConnection> connection)
        : connection_(std::move(connection)) {}

    corvane::v1::GetStateResponse state(std::stop_token stop) override { return connection_->state(stop); }

    std::unique_ptr<ClientStream<corvane::v1::Event>> events(std::uint64_t sinceSeq) override {
        return connection_->events(sinceSeq, std::nullopt);
    }

private:
    // Shared ownership: a loop thread that holds the source also keeps the connection alive until
    // it returns.
    std::shared_ptr<DaemonConnection> connection_;
};

} // namespace

// Callers get only the interface, as the class is local to this file.
std::shared_ptr<MirrorSource> connectionSource(std::shared_ptr<DaemonConnection> connection) {
    return std::make_shared<ConnectionSource>(std::move(connection));
}

} // namespace corvane::app

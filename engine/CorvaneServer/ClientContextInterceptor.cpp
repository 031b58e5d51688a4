#include "CorvaneServer/ClientContextInterceptor.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "EngineCore/Logging.hpp"

namespace corvane::server {

namespace {

constexpr std::array<std::string_view, 3> kClientKeys = {"corvane-client-id", "corvane-client-kind",
                                                         "corvane-client-label"};

// ` corvane-client-id="app_…"` for every value of the three keys, in arrival order; "(none)" when the
// caller sent none of them.
std::string describeClient(const std::multimap<grpc::string_ref, grpc::string_ref>& metadata) {
    std::string text;
    for (std::string_view key : kClientKeys) {
        auto [first, last] = metadata.equal_range(grpc::string_ref(key.data(), key.size()));
        for (auto it = first; it != last; ++it) {
            text += ' ';
            text += key;
            text += "=\"";
            text.append(it->second.data(), it->second.size());
            text += '"';
        }
    }
    return text.empty() ? " (none)" : text;
}

} // namespace

ClientContextInterceptor::ClientContextInterceptor(const char* method, std::shared_ptr<spdlog::logger> log)
    : method_(method), log_(std::move(log)) {}

void ClientContextInterceptor::Intercept(grpc::experimental::InterceptorBatchMethods* methods) {
    if (methods->QueryInterceptionHookPoint(
            grpc::experimental::InterceptionHookPoints::POST_RECV_INITIAL_METADATA)) {
        if (auto* metadata = methods->GetRecvInitialMetadata())
            log_->trace("call {} from client{}", method_ ? method_ : "?", describeClient(*metadata));
    }
    methods->Proceed();
}

ClientContextInterceptorFactory::ClientContextInterceptorFactory() : log_(engine::logger("corvane.daemon")) {}

grpc::experimental::Interceptor*
ClientContextInterceptorFactory::CreateServerInterceptor(grpc::experimental::ServerRpcInfo* info) {
    // gRPC skips a factory that answers null, so a call costs nothing while trace logging is off.
    if (!log_->should_log(spdlog::level::trace))
        return nullptr;
    return new ClientContextInterceptor(info->method(), log_);
}

} // namespace corvane::server

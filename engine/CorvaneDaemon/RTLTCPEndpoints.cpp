/*
 * Splits "host:port" texts at the last colon into endpoints, and joins them back through text().
 * One bad text throws out of the whole list, so a caller gets an endpoint for every text or none
 * at all.
 */
#include "CorvaneDaemon/RTLTCPEndpoints.hpp"

#include <charconv>

#include "EngineCore/EngineError.hpp"

namespace corvane::daemon {

namespace {

RTLTCPEndpoint parseOne(const std::string& text) {
    const auto refuse = [&text] {
        return engine::EngineError::invalidArgument("--rtltcp expects host:port, got \"" + text + "\"", text);
    };
    // Searching from the end leaves an IPv6 literal its own colons: "[::1]:1234" splits into
    // "[::1]" and "1234".
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw refuse();
    const std::string_view portText = std::string_view(text).substr(colon + 1);
    // from_chars alone would take a sign or stop at the first non-digit.
    if (portText.empty() || portText.find_first_not_of("0123456789") != std::string_view::npos)
        throw refuse();
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The digits check lets "65536" through; from_chars then reports it as out of range, because
    // port has 16 bits.
    if (error != std::errc() || end != portText.data() + portText.size() || port == 0)
        throw refuse();
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // "[]:1234" passes the colon check above and turns out empty only once its brackets are gone.
    if (host.empty())
        throw refuse();
    return {std::move(host), port};
}

} // namespace

std::string RTLTCPEndpoint::text() const {
    return host + ":" + std::to_string(port);
}

std::vector<RTLTCPEndpoint> parseRTLTCPEndpoints(const std::vector<std::string>& texts) {
    std::vector<RTLTCPEndpoint> endpoints;
    endpoints.reserve(texts.size());
    for (const auto& text : texts)
        endpoints.push_back(parseOne(text));
    return endpoints;
}

} // namespace corvane::daemon

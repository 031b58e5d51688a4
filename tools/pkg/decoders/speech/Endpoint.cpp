/*
 * Decides whether a key's endpoint may be used and builds the transcription URL from it. libcurl's
 * URL parser splits the text, and the scheme, credential and query checks run in turn, each ending
 * in a message for the user. Only text that passes them all is trimmed to a base and given the API
 * path. urlHost shares the same parsing for URLs from elsewhere and reports failure as an empty
 * string.
 */
#include "pkg/decoders/speech/Endpoint.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "pkg/decoders/speech/OpenAI.hpp"

namespace corvane::tools::speech {

namespace {

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// curl allocates the text it hands back, so it is copied and then released with curl_free. A part
// the URL lacks gives nullopt, which callers use as a presence test.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string out(text);
    curl_free(text);
    return out;
}

// The flag lets the parser accept schemes libcurl cannot transfer, so the scheme check below can
// name them in its message. Text without a scheme fails here and gives a null handle.
Url parsed(std::string_view text) {
    Url url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return Url(nullptr, &curl_url_cleanup);
    }
    return url;
}

// The parser keeps the brackets of an IPv6 host: "[::1]" becomes "::1", the form the loopback test
// compares with.
std::string bare(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

} // namespace

std::string urlHost(std::string_view text) {
    const auto url = parsed(text);
    return url ? bare(part(url.get(), CURLUPART_HOST).value_or("")) : std::string();
}

std::variant<Endpoint, std::string> transcriptionEndpoint(std::string_view endpoint) {
    constexpr const char* kPath = "/v1/audio/transcriptions";
    if (endpoint.empty()) {
        return Endpoint{std::string(kOpenAIDefaultBase) + kPath, kOpenAIDefaultHost};
    }
    const auto url = parsed(endpoint);
    const auto hostPart = url ? part(url.get(), CURLUPART_HOST) : std::nullopt;
    if (!hostPart || hostPart->empty()) {
        return std::string("the key's endpoint is not a URL: it needs a scheme and a host, such as ") +
               kOpenAIDefaultBase + "/v1";
    }
    const std::string host = bare(*hostPart);
    const std::string scheme = part(url.get(), CURLUPART_SCHEME).value_or("");
    const bool loopback = host == "localhost" || host == "127.0.0.1" || host == "::1";
    if (scheme != "https" && !(scheme == "http" && loopback)) {
        return "the endpoint must be https: plain " + scheme + " to " + host + " would send the key in the clear";
    }
    if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD)) {
        return "the endpoint for " + host +
               " carries a user name or password; add the key with corv ai add and an endpoint without one";
    }
    // The parser does not report an empty "?" or "#", so the text is checked as well.
    if (part(url.get(), CURLUPART_QUERY) || part(url.get(), CURLUPART_FRAGMENT) ||
        endpoint.find_first_of("?#") != std::string_view::npos) {
        // The suggestion uses hostPart, not host, because an IPv6 address needs its brackets
        // inside a URL.
        const auto port = part(url.get(), CURLUPART_PORT);
        return "the endpoint for " + host + " carries a query string; give the API's base URL alone, such as https://" +
               *hostPart + (port ? ":" + *port : "") + "/v1";
    }
    std::string base(endpoint);
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    if (base.size() >= 3 && base.compare(base.size() - 3, 3, "/v1") == 0) {
        base.resize(base.size() - 3);
    }
    return Endpoint{base + kPath, host};
}

} // namespace corvane::tools::speech

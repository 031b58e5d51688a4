/*
 * Tests a provider key by requesting the model list with it and sorts the reply into a
 * CheckOutcome. checkKey vets the endpoint, picks a host, sends one GET through the given client
 * and classifies the status, while hostOf and providerMessage supply the wording. checkLine turns
 * the outcome into a line of JSON.
 */
#include "internal/assistant/KeyCheck.hpp"

#include "internal/assistant/Json.hpp"
#include "internal/assistant/Model.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <curl/curl.h>

namespace corvane::tools::assistant {

namespace {

// Yields the host alone, without the target's path and query. It is empty when Location is missing
// or does not parse, which checkKey words as "another address".
std::string hostOf(const std::string& location, const std::string& base) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url || location.empty()) {
        return {};
    }
    // A relative Location is resolved against the address asked.
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return {};
    }
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) {
        return {};
    }
    std::string out(host);
    curl_free(host);
    return out;
}

// Prefers error.message from a JSON body. A body that is not JSON or lacks that member is used as
// text, and a blank or non-string message gives way to the status line.
std::string providerMessage(const HttpResponse& r) {
    std::string message;
    try {
        const auto doc = nlohmann::json::parse(r.body);
        const auto& m = doc.at("error").at("message");
        message = m.is_string() ? m.get<std::string>() : std::string();
    } catch (const std::exception&) {
        message = r.body;
    }
    if (collapseSpace(message).empty()) {
        message = r.statusLine;
    }
    return oneLineCapped(message);
}

} // namespace

std::string oneLineCapped(std::string_view text) {
    return capCodePoints(collapseSpace(text), 200);
}

CheckOutcome checkKey(const Context& ctx, HttpClient& http, const std::string& provider,
                      const std::string& endpoint, const std::string& key) {
    const auto masked = [&](CheckOutcome o) {
        o.message = replaceAll(o.message, key, kEllipsis);
        return o;
    };
    // Runs before any request is built, so a refused endpoint is never sent the key.
    if (auto refused = checkEndpoint(endpoint)) {
        const auto* m = asModelError(*refused);
        return masked({"unavailable", m ? m->message : refused->message(), false});
    }
    std::string host = endpoint;
    // The provider's name picks a host only when no endpoint is given; with one, any name other
    // than "anthropic" gets the Bearer header below.
    if (host.empty()) {
        if (provider == "anthropic") {
            host = kAnthropicHost;
        } else if (provider == "openai") {
            host = kOpenAIHost;
        } else {
            return masked({"unavailable", "no check for provider " + provider, false});
        }
    }
    HttpRequest req;
    req.method = "GET";
    req.url = baseAddress(host, "") + "/v1/models";
    req.timeout = kCheckTimeout;
    // The body only feeds the failure message, so a small limit will do.
    req.maxBodyBytes = 65536;
    if (provider == "anthropic") {
        req.headers = {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
    } else {
        req.headers = {{"Authorization", "Bearer " + key}};
    }
    auto sent = http.send(ctx, req);
    if (!sent) {
        return masked({"unavailable", oneLineCapped(sent.error().message()), false});
    }
    const HttpResponse& r = *sent;
    if (r.status == 200) {
        return {"accepted", "", true};
    }
    if (r.status >= 300 && r.status <= 399) {
        const std::string to = hostOf(r.location, req.url);
        return masked(
            {"unavailable", to.empty() ? "redirected to another address" : "redirected to " + to, true});
    }
    const std::string message = providerMessage(r);
    if (r.status == 401 || r.status == 403) {
        return masked({"rejected", message, true});
    }
    // The body had nothing to add, and joining the two would print the status line twice.
    if (message == r.statusLine) {
        return masked({"unavailable", message, true});
    }
    return masked({"unavailable", oneLineCapped(r.statusLine + ": " + message), true});
}

// The dump escapes line breaks within the message, so the newline added here is the only one.
std::string checkLine(const CheckOutcome& o) {
    return dumpJSON(OJson{{"outcome", o.outcome}, {"message", o.message}}) + "\n";
}

} // namespace corvane::tools::assistant

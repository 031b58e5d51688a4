/*
 * Sends one finished record to a webhook in a single blocking libcurl request and reports trouble
 * only by log lines. postWebhook first parses the URL through curl's own URL parser, so the scheme
 * check and the logged origin rest on curl's reading of the text. The request then runs with the
 * stop token polled from curl's progress callback. webhookOrigin serves text that may not parse at
 * all, and falls back to cutting it by hand.
 */
#include "CorvaneServer/Decoders/Webhook.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>

#include <spdlog/logger.h>

#include "CorvaneServer/Decoders/NotificationText.hpp"
#include "corvane/v1/decode.pb.h"

namespace corvane::server {

namespace {

constexpr long kConnectSeconds = 10;
constexpr long kIdleSeconds = 10;
constexpr long kTotalSeconds = 60;

// curl's global set-up must come before its other calls and is not thread-safe in every build, so
// the first caller runs it while concurrent callers wait. Both public functions call this first.
void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
    std::string scheme;
    std::string origin;
};

// A part the URL lacks comes back as an empty string, which is how parseUrl tells that no port was
// written. curl allocates the text, so it is copied and then released with curl_free.
std::string part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string copy(text);
    curl_free(text);
    return copy;
}

// Parsed as curl will see it; nothing when curl cannot parse it.
std::optional<UrlParts> parseUrl(const std::string& text) {
    // Schemes curl cannot transfer still parse, so a URL of another kind yields an origin to log
    // and is turned down by the caller's scheme check. Text without a scheme does not parse, as no
    // default is asked for.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    UrlParts parts{part(url.get(), CURLUPART_SCHEME), {}};
    parts.origin = parts.scheme + "://" + part(url.get(), CURLUPART_HOST);
    if (const std::string port = part(url.get(), CURLUPART_PORT); !port.empty()) {
        parts.origin += ":" + port;
    }
    return parts;
}

// Claims the whole chunk as consumed; a smaller count would make curl fail the transfer with a
// write error. Without a callback curl would write the answer to stdout.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// A nonzero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK. curl calls this
// during the transfer and also while it is idle, so a stop need not wait for traffic.
int abortOnStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

bool isScheme(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

} // namespace

std::string webhookOrigin(std::string_view url) {
    initialiseCurl();
    if (auto parts = parseUrl(std::string(url))) {
        return parts->origin;
    }
    std::string_view scheme;
    if (const auto colon = url.find("://");
        colon != std::string_view::npos && isScheme(url.substr(0, colon))) {
        scheme = url.substr(0, colon + 3);
        url.remove_prefix(colon + 3);
    }
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) {
        url.remove_prefix(at + 1);
    }
    return std::string(scheme) + std::string(url);
}

void postWebhook(const v1::DecodeRecord& record, const std::string& url, spdlog::logger& log,
                 const std::stop_token& stop) {
    initialiseCurl();
    const auto parts = parseUrl(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
        log.warn("webhook target is not an http(s) URL: {}", webhookOrigin(url));
        return;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) {
        log.warn("webhook {} failed for {}: {}", parts->origin, record.record_id(), "cannot make a request");
        return;
    }
    // curl keeps only a pointer to these bytes, so the string has to outlive curl_easy_perform.
    // The same holds for the header list, the error buffer and the stop token handed over below.
    const std::string body = recordJson(record);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:"); // no 100-continue round trip for large records
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);
    char error[CURL_ERROR_SIZE] = {};

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    // Fewer than one byte a second over the idle time counts as stalled.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kIdleSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, kTotalSeconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for name look-ups
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    // Progress is off by default, and abortOnStop would then never be called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, abortOnStop);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::stop_token*>(&stop));

    const CURLcode result = curl_easy_perform(h);
    // A stop is an expected end, so it leaves before the failure warning.
    if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) {
        return;
    }
    if (result != CURLE_OK) {
        // The buffer stays empty when curl has no detail to add; the general text for the code is
        // used then.
        std::string reason = error[0] != '\0' ? error : curl_easy_strerror(result);
        // curl's own text may quote the URL; only its origin may reach the log.
        for (auto at = reason.find(url); at != std::string::npos;
             at = reason.find(url, at + parts->origin.size())) {
            reason.replace(at, url.size(), parts->origin);
        }
        log.warn("webhook {} failed for {}: {}", parts->origin, record.record_id(), reason);
        return;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed, so a 302 lands here as a warning too. A status of 0 means no
    // response code was received.
    if (status != 0 && (status < 200 || status > 299)) {
        log.warn("webhook {} answered {} for {}", parts->origin, status, record.record_id());
    }
}

} // namespace corvane::server

/*
 * Provides the helpers used around provider calls: error values, clean-up of text for messages,
 * and endpoint checks. providerError chains collapseSpace, replaceAll and capCodePoints before
 * modelError wraps the text, and asModelError gets the code and message back out. checkEndpoint
 * and maskedURL read URLs through parseURL and part, which take care of curl's handles and
 * buffers. Nothing here keeps state between calls.
 */
#include "internal/assistant/Model.hpp"

#include "common/HttpStatus.hpp"
#include "pkg/corvane/base/Format.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace corvane::tools::assistant {

namespace {

// Matches ASCII characters only, so no byte of a multi-byte UTF-8 character counts as white space
// and the locale plays no part.
bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// An empty handle means the text did not parse, so callers test it before use. The flag admits
// schemes curl does not support, which leaves judging the scheme to checkEndpoint.
UrlHandle parseURL(std::string_view text) {
    UrlHandle url(curl_url(), &curl_url_cleanup);
    if (!url) {
        return url;
    }
    // No guessed scheme: "host:port" alone is not a URL.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        url.reset();
    }
    return url;
}

// Copies curl's buffer and frees it; an absent part gives an empty string.
std::string part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) {
        return {};
    }
    std::string out(value);
    curl_free(value);
    return out;
}

} // namespace

std::string Response::text() const {
    std::string out;
    for (const auto& b : content) {
        if (b.type == "text" && !b.text.empty()) {
            if (!out.empty()) {
                out += "\n\n";
            }
            out += b.text;
        }
    }
    return out;
}

std::vector<Block> Response::toolUses() const {
    std::vector<Block> out;
    for (const auto& b : content) {
        if (b.type == "tool_use") {
            out.push_back(b);
        }
    }
    return out;
}

Error modelError(std::string code, std::string message) {
    return Error::daemon(DaemonError{std::move(code), std::move(message), "", grpc::Status::OK});
}

// The pointer refers to data held by the error, so the error must outlive it.
const DaemonError* asModelError(const Error& e) {
    return std::get_if<DaemonError>(&e.kind());
}

std::string modelErrorText(const DaemonError& e) {
    return e.message + " [" + e.code + "]";
}

// Matches are taken left to right without overlap, and replacements are not searched again:
// replacing aa with b in aaa gives ba.
std::string replaceAll(std::string_view text, std::string_view needle, std::string_view with) {
    // An empty needle would match without moving forward, and the loop would not end.
    if (needle.empty()) {
        return std::string(text);
    }
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    std::string out;
    auto from = text.begin();
    for (;;) {
        const auto [at, end] = searcher(from, text.end());
        if (at == text.end()) {
            break;
        }
        if (out.empty()) {
            out.reserve(text.size());
        }
        out.append(from, at);
        out.append(with);
        from = end;
    }
    // Only a match moves from, so here nothing was found.
    if (from == text.begin()) {
        return std::string(text);
    }
    out.append(from, text.end());
    return out;
}

std::string collapseSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending = false;
    for (const char c : text) {
        if (isBlank(static_cast<unsigned char>(c))) {
            // A blank is only remembered, and written once another character follows. Leading
            // white space is dropped because out is still empty, trailing white space because
            // nothing comes after it.
            pending = !out.empty();
            continue;
        }
        if (pending) {
            out += ' ';
            pending = false;
        }
        out += c;
    }
    return out;
}

// Needs a max of at least 1, as the ellipsis takes the last place. With max 3, abc stays whole;
// for abcd, cut becomes 2 at c, and d raises the count to 4, giving ab and the ellipsis.
std::string capCodePoints(std::string_view text, size_t max) {
    size_t count = 0;
    size_t cut = std::string_view::npos; // byte offset of code point max-1
    for (size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes start no code point, so skipping them keeps the cut from
        // splitting a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
            continue;
        }
        if (count == max - 1) {
            cut = i;
        }
        ++count;
        if (count > max) {
            return std::string(text.substr(0, cut)) + std::string(kEllipsis);
        }
    }
    return std::string(text);
}

Error providerError(std::string code, std::string_view message, std::string_view key) {
    std::string text = collapseSpace(message);
    // Must come before the cap: a cut through the key would leave a piece that no longer matches.
    if (!key.empty()) {
        text = replaceAll(text, key, kEllipsis);
    }
    return modelError(std::move(code), capCodePoints(text, 300));
}

// No error means the endpoint is accepted.
MaybeError checkEndpoint(std::string_view endpoint) {
    if (endpoint.empty()) {
        return std::nullopt;
    }
    const auto url = parseURL(endpoint);
    const std::string host = url ? part(url.get(), CURLUPART_HOST) : std::string();
    if (!url || host.empty()) {
        return modelError("PROVIDER_UNAVAILABLE", "the endpoint " + Quote(endpoint) + " is not a URL");
    }
    const std::string scheme = LowerASCII(part(url.get(), CURLUPART_SCHEME));
    if (scheme == "https") {
        return std::nullopt;
    }
    // curl returns an IPv6 host in brackets, so [::1] is reduced to ::1 for the comparison.
    std::string bare = host;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
        bare = bare.substr(1, bare.size() - 2);
    }
    if (scheme == "http" && (LowerASCII(bare) == "localhost" || bare == "127.0.0.1" || bare == "::1")) {
        return std::nullopt;
    }
    return modelError("PROVIDER_UNAVAILABLE", "the endpoint must be https: " + maskedURL(endpoint) +
                                                  " would send the key in the clear");
}

std::string maskedURL(std::string_view endpoint) {
    const auto url = parseURL(endpoint);
    if (!url || part(url.get(), CURLUPART_PASSWORD).empty()) {
        return std::string(endpoint);
    }
    // If the password cannot be replaced, a fixed phrase is returned so that it is not shown.
    if (curl_url_set(url.get(), CURLUPART_PASSWORD, "xxxxx", 0) != CURLUE_OK) {
        return "(a URL with a password)";
    }
    return part(url.get(), CURLUPART_URL);
}

std::string baseAddress(std::string_view endpoint, std::string_view defaultHost) {
    // Slashes go first so that a "/v1" before them is found: an endpoint ending in "/v1/" loses
    // both, and a caller can append its own "/v1" path without doubling it.
    while (!endpoint.empty() && endpoint.back() == '/') {
        endpoint.remove_suffix(1);
    }
    std::string base = endpoint.empty() ? std::string(defaultHost) : std::string(endpoint);
    if (base.size() >= 3 && base.compare(base.size() - 3, 3, "/v1") == 0) {
        base.resize(base.size() - 3);
    }
    return base;
}

std::string statusLine(int status) {
    return common::httpStatusLine(status);
}

// A plain substring search, so "credits" matches too.
bool mentionsBilling(std::string_view message) {
    const std::string lower = LowerASCII(message);
    return lower.find("credit") != std::string::npos || lower.find("billing") != std::string::npos;
}

} // namespace corvane::tools::assistant

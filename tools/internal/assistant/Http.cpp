/*
 * Sends one HTTP request with libcurl and returns its status, location and body.
 * DefaultHttpClient::send sets up a fresh easy handle for each call and blocks in
 * curl_easy_perform, while the callbacks fill a Transfer on its stack and watch the Context for a
 * stop. Any HTTP status counts as a completed exchange; errors are kept for requests that got no
 * usable answer or were cancelled.
 */
#include "internal/assistant/Http.hpp"

#include "internal/assistant/Model.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace corvane::tools::assistant {

namespace {

// The state the callbacks share with send, which hands its address to libcurl. It has to live
// until curl_easy_perform returns.
struct Transfer {
    std::string body;
    std::string location;
    size_t limit = 0;
    const Context* ctx = nullptr;
};

// With a limit of 10, 8 bytes held and 5 arriving, room is 2: two bytes are kept and 0 is
// returned, which ends the transfer with CURLE_WRITE_ERROR. The body never grows past the limit,
// so the subtraction cannot wrap.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const size_t room = t->limit - t->body.size();
    if (n > room) {
        t->body.append(data, room);
        return 0; // stops the transfer: what was read is decoded
    }
    t->body.append(data, n);
    return n;
}

// libcurl calls this once per header line. Names compare without case, so "Location: /v1\r\n"
// stores "/v1". It must return n for each line, as any other value aborts the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    constexpr std::string_view name = "location:";
    if (line.size() > name.size()) {
        std::string head(line.substr(0, name.size()));
        for (auto& c : head) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (head == name) {
            std::string_view v = line.substr(name.size());
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) {
                v.remove_prefix(1);
            }
            while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) {
                v.remove_suffix(1);
            }
            t->location = std::string(v);
        }
    }
    return n;
}

// A nonzero answer makes libcurl abort, which is how a stop reaches a request that is already
// under way.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->ctx->stopToken().stop_requested() ? 1 : 0;
}

// The global setup belongs to the process, not to a client; call_once keeps clients built on
// several threads from racing through it.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

DefaultHttpClient::DefaultHttpClient(std::string caFile) : caFile_(std::move(caFile)) {
    globalInit();
}

Result<HttpResponse> DefaultHttpClient::send(const Context& ctx, const HttpRequest& request) {
    if (ctx.stopToken().stop_requested()) {
        return Error::cancelled();
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) {
        return Error::text("cannot start an HTTP request");
    }
    CURL* h = easy.get();
    Transfer t;
    t.limit = request.maxBodyBytes;
    t.ctx = &ctx;
    auto timeout = request.timeout;
    // The nearer limit wins: with a timeout of 180000 ms and 5000 ms left, 5000 is used. A
    // deadline already past gives 1 and not 0, because libcurl reads 0 as no timeout.
    if (ctx.hasDeadline()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(ctx.deadline() - Clock::now());
        timeout = std::min(timeout, std::max(left, std::chrono::milliseconds(1)));
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    for (const auto& [k, v] : request.headers) {
        // release comes first because append returns the head of the same list; otherwise reset
        // would free the list it is about to hold.
        headers.reset(curl_slist_append(headers.release(), (k + ": " + v).c_str()));
    }
    // No "Expect: 100-continue" wait on large bodies.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    // The pattern "*" matches every host, so plain HTTP requests go direct even when the
    // environment names a proxy.
    if (request.url.rfind("http:", 0) == 0 || request.url.rfind("HTTP:", 0) == 0) {
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is returned to the caller with its location, so the request headers, the key
    // among them, go only to the address asked for.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which do not mix with threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile_.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Progress reports are off by default; without this line onProgress would never run and a stop
    // would go unseen.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl keeps the pointer and does not copy the body, so request must stay unchanged
        // until the transfer ends. The explicit size lets the body hold zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    char message[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);

    const CURLcode rc = curl_easy_perform(h);
    // Any failure after a stop counts as cancelled, whichever code it came with.
    if (rc == CURLE_ABORTED_BY_CALLBACK || (rc != CURLE_OK && ctx.stopToken().stop_requested())) {
        return Error::cancelled();
    }
    // A write error is what onBody causes at the limit, so the shortened body goes on as an
    // answer. When libcurl left no detail in message, the general text for the code is used.
    if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR) {
        return Error::text(message[0] != '\0' ? std::string(message) : std::string(curl_easy_strerror(rc)));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse out;
    out.status = static_cast<int>(status);
    out.statusLine = statusLine(out.status);
    out.location = std::move(t.location);
    out.body = std::move(t.body);
    return out;
}

} // namespace corvane::tools::assistant

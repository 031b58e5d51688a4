#pragma once

#include "pkg/corvane/base/Context.hpp"
#include "pkg/corvane/base/Result.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace corvane::tools::assistant {

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{180000};
    // The most body bytes read; the rest is not read and the response counts as complete.
    size_t maxBodyBytes = 8388608;
};

struct HttpResponse {
    int status = 0;
    std::string statusLine;
    std::string location;
    std::string body;
};

// One exchange with a provider. Redirects are handed back, never followed. The caller's
// cancellation comes back as a cancelled error; every other failure as a text error.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual Result<HttpResponse> send(const Context& ctx, const HttpRequest& request) = 0;
};

// libcurl, one easy handle per call, TLS verification always on, no proxy for plain http.
class DefaultHttpClient : public HttpClient {
public:
    // caFile: the certificates to trust instead of the system's (tests); empty for the system's.
    explicit DefaultHttpClient(std::string caFile = {});
    Result<HttpResponse> send(const Context& ctx, const HttpRequest& request) override;

private:
    std::string caFile_;
};

} // namespace corvane::tools::assistant

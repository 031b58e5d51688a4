#pragma once

#include <stop_token>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
} // namespace spdlog

namespace corvane::v1 {
class DecodeRecord;
} // namespace corvane::v1

namespace corvane::server {

// What the log may say of a webhook URL: scheme://host[:port], without user, path, query or
// fragment, which often carry a token. A text that does not parse is cut the same way by hand.
std::string webhookOrigin(std::string_view url);

// POSTs the record's JSON to `url` with libcurl, http and https only, no redirects followed:
// 10 s to connect, given up after 10 s without a byte moving, 60 s at most in all. Problems end in
// a warning on `log`, never an exception; a stop ends the request early, silently.
void postWebhook(const v1::DecodeRecord& record, const std::string& url, spdlog::logger& log,
                 const std::stop_token& stop);

} // namespace corvane::server

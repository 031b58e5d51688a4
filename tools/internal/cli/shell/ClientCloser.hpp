#pragma once

#include <memory>

namespace corvane::tools {
class Client;
}

namespace corvane::tools::cli {

// Closes a daemon connection on every way out of a command.
struct ClientCloser {
    std::shared_ptr<Client> client;
    ClientCloser(std::shared_ptr<Client> c) : client(std::move(c)) {}
    ClientCloser(const ClientCloser&) = delete;
    ClientCloser& operator=(const ClientCloser&) = delete;
    ~ClientCloser();
};

} // namespace corvane::tools::cli

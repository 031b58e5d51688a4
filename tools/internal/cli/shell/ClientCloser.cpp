/*
 * Destruction closes a non-null client and discards the result of Close.
 */
#include "internal/cli/shell/ClientCloser.hpp"

#include "pkg/corvane/Client.hpp"

namespace corvane::tools::cli {

ClientCloser::~ClientCloser() {
    if (client) {
        (void)client->Close();
    }
}

} // namespace corvane::tools::cli

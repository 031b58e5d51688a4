/*
 * Builds the caller's id, kind and label and renders them as metadata pairs; each fresh identity
 * takes a newly made ULID, even for the same kind and label.
 */
#include "CorvaneClient/Link/ClientIdentity.hpp"

#include "CorvaneClient/Link/Ulid.hpp"
#include "pkg/corvane/link/PrintableMetadata.hpp"

#include <cerrno>
#include <chrono>

namespace corvane::app {

ClientIdentity ClientIdentity::fresh(const std::string& kind, const std::string& label) {
    return ClientIdentity{ULID::make(std::chrono::system_clock::now()).string(kind + "_"), kind, label};
}

const ClientIdentity& ClientIdentity::process() {
    // Initialised on the first call, once even when threads race for it, so later callers see the
    // same id.
    static const ClientIdentity identity =
        fresh("app", program_invocation_short_name != nullptr ? program_invocation_short_name : "");
    return identity;
}

ClientIdentity ClientIdentity::app() {
    return fresh("app", "Corvane");
}

std::vector<std::pair<std::string, std::string>> ClientIdentity::metadata() const {
    return {{idKey, link::printableMetadata(id)},
            {kindKey, link::printableMetadata(kind)},
            {labelKey, link::printableMetadata(label)}};
}

} // namespace corvane::app

/*
 * Builds the printed text once in the constructor, so what() can return it without allocating.
 */
#include "CorvaneServer/AI/SecretStore.hpp"

#include <utility>

namespace corvane::server {

SecretStoreError::SecretStoreError(std::string message, std::string remedy)
    : message_(std::move(message)), remedy_(std::move(remedy)),
      printed_(remedy_.empty() ? message_ : message_ + "; " + remedy_) {}

} // namespace corvane::server

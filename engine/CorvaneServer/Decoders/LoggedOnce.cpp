/*
 * Inserting into the locked set tells the first caller from later ones.
 */
#include "CorvaneServer/Decoders/LoggedOnce.hpp"

namespace corvane::server {

bool LoggedOnce::first(const std::string& key) {
    std::lock_guard lock(mutex_);
    return seen_.insert(key).second;
}

} // namespace corvane::server

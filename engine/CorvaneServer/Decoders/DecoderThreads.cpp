/*
 * Joins the thread's role and the start error into one status text.
 */
#include "CorvaneServer/Decoders/DecoderThreads.hpp"

namespace corvane::server {

std::string decoderThreadFailure(std::string_view which, const std::string& why) {
    return "the decoder's " + std::string(which) + " thread could not start: " + why;
}

} // namespace corvane::server

/*
 * Walks the bytes one decoding step at a time, copying valid sequences and substituting the
 * replacement character for the others.
 */
#include "CorvaneServer/RepairedUtf8.hpp"

#include "common/Utf8.hpp"

namespace corvane::server {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

} // namespace

std::string repairedUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // An invalid step also carries a length, which moves the loop past the bad bytes.
        const auto step = common::utf8StepAt(bytes, i);
        text.append(step.valid ? bytes.substr(i, step.length) : kReplacement);
        i += step.length;
    }
    return text;
}

} // namespace corvane::server

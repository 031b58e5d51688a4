#include "CorvaneClient/Text/CanonicalText.hpp"

#include "CorvaneClient/Text/TextCase.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace corvane::app {

std::string canonicalText(std::string_view text) {
    utf8proc_uint8_t* out = nullptr;
    const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                static_cast<utf8proc_ssize_t>(text.size()), &out,
                                static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (n < 0 || out == nullptr) {
        return std::string(text);
    }
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

std::string foldedText(std::string_view text) {
    return canonicalText(lowerCased(text));
}

} // namespace corvane::app

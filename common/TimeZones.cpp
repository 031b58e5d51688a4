/*
 * Looks zones up through the date library and turns its exceptions into nullptr or the next
 * fallback, which the noexcept signatures depend on.
 */
#include "common/TimeZones.hpp"

#include <date/tz.h>

#include <cstdlib>
#include <exception>

namespace corvane::common {

const date::time_zone* timeZone(std::string_view name) noexcept {
    if (name.empty())
        return nullptr;
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

const date::time_zone* currentTimeZone() noexcept {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        std::string_view name(tz);
        if (name.front() == ':')
            name.remove_prefix(1);
        // An unknown name, or a lone ":" left empty, falls through to the system's zone.
        if (const auto* zone = timeZone(name))
            return zone;
    }
    try {
        return date::current_zone();
    } catch (const std::exception&) {
    }
    return timeZone("UTC");
}

} // namespace corvane::common

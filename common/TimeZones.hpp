// The user's time zone as corvaned and the app both find it.
#pragma once

#include <string_view>

namespace date {
class time_zone;
}

namespace corvane::common {

// TZ when it names a known zone (a leading ':' is dropped), else the system's zone (/etc/localtime),
// else UTC; nullptr only without a tz database.
const date::time_zone* currentTimeZone() noexcept;
// A zone of the system's tz database by name ("America/New_York"); nullptr when unknown.
const date::time_zone* timeZone(std::string_view name) noexcept;

} // namespace corvane::common

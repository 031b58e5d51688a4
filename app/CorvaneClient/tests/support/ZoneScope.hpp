#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace corvane::app::testing {

// TZ for one scope of a test, put back after: clock texts read the C library's current zone.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* was = std::getenv("TZ")) {
            was_ = was;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (was_) {
            setenv("TZ", was_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<std::string> was_;
};

} // namespace corvane::app::testing

#pragma once

#include "Session/AppSession.hpp"

#include <string_view>

namespace corvane::app {

// The few lines a view writes itself, into the session's log.
inline void viewLog(const AppSession& session, std::string_view category, std::string_view message) {
    if (session.services().log) {
        session.services().log->log(category, message);
    }
}

} // namespace corvane::app

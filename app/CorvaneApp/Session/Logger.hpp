#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

// Where the session writes its lines: the app log, or a recording one in tests. Callable from any
// thread; never fails toward the caller.
class Logger {
public:
    virtual ~Logger() = default;
    virtual void log(std::string_view category, std::string_view message) = 0;
    // What was written reaches the disk; at quit.
    virtual void flush() {}
    // The file the lines go to; empty when there is none.
    virtual std::string filePath() const { return {}; }
};

} // namespace corvane::app

#include "CorvaneDaemon/StopBeside.hpp"

#include <exception>
#include <thread>

namespace corvane::daemon {

std::optional<std::string> stopBeside(const engine::ThreadStart& start, const std::function<void()>& beside,
                                      const std::function<void()>& here) {
    std::thread thread;
    auto noThread = engine::threadStartFailure([&] { thread = engine::startThread(start, beside); });
    // A throw from `here` still lets `beside` finish, and never leaves a joinable thread behind.
    std::exception_ptr failed;
    try {
        here();
    } catch (...) {
        failed = std::current_exception();
    }
    if (noThread)
        beside();
    else
        thread.join();
    if (failed)
        std::rethrow_exception(failed);
    return noThread;
}

} // namespace corvane::daemon

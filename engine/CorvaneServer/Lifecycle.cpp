/*
 * Runs a blocking server on a second thread and signals its end through an eventfd, so the caller
 * can wait for that and for a stop request at once.
 */
#include "CorvaneServer/Lifecycle.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "EngineCore/EngineError.hpp"
#include "EngineCore/ThreadName.hpp"

namespace corvane::server {

Stop serveUntilStopped(const std::function<void()>& serve, const std::function<bool(int)>& stopRequested,
                       const std::function<void()>& teardown, const engine::ThreadStart& start) {
    const int served = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (served < 0) {
        throw engine::EngineError::internalError(std::string("cannot serve: eventfd: ") +
                                                 std::strerror(errno));
    }
    std::exception_ptr error;
    std::thread server;
    const auto noThread = engine::threadStartFailure([&] {
        server = engine::startThread(start, [&] {
            engine::setCurrentThreadName("daemon.serve");
            try {
                serve();
            } catch (...) {
                // An exception leaving the thread's function would end the process, so it is kept
                // here. The caller reads it only after the join, which makes the access free of a
                // race.
                error = std::current_exception();
            }
            ::eventfd_write(served, 1);
        });
    });
    // No thread exists here, so joining would throw; only the descriptor needs releasing.
    if (noThread) {
        ::close(served);
        throw engine::EngineError::internalError("cannot serve: the serving thread could not start: " +
                                                 *noThread);
    }
    const bool stopped = stopRequested(served);
    if (stopped) {
        teardown();
    }
    // The join precedes the close because the server thread still writes to `served` as its last
    // act.
    server.join();
    ::close(served);
    if (stopped) {
        return Stop::stopped;
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return Stop::served;
}

} // namespace corvane::server

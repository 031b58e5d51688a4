#include "CorvaneServer/ChildChannel.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "EngineCore/EngineError.hpp"

namespace corvane::server {

namespace {

[[noreturn]] void fail(int error) {
    throw engine::EngineError::internalError(std::string("cannot make a pipe for a child process: ") +
                                             std::strerror(error));
}

} // namespace

ChannelEnds makeChildChannel(ChildOutput kind) {
    int ends[2];
    const int made = kind == ChildOutput::socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)
                                                 : ::pipe2(ends, O_CLOEXEC);
    if (made != 0) {
        fail(errno);
    }
    int error = 0;
    for (int& end : ends) {
        if (end <= 2) {
            const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
            if (moved < 0) {
                error = errno;
            }
            ::close(end);
            end = moved;
        }
    }
    if (error == 0 && kind == ChildOutput::socket && ::shutdown(ends[0], SHUT_WR) != 0) {
        error = errno;
    }
    if (error != 0) {
        for (int end : ends) {
            if (end >= 0) {
                ::close(end);
            }
        }
        fail(error);
    }
    return {ends[0], ends[1]};
}

} // namespace corvane::server

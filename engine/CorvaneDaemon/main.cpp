// corvaned: the radio daemon.

#include "CorvaneDaemon/DaemonCommand.hpp"
#include "common/GrpcTrace.hpp"

#include <malloc.h>

int main(int argc, char** argv) {
    corvane::common::quietGrpcTrace();
    // Bulk frames of 128 KiB and more are serialised per message; above glibc's default mmap
    // threshold each one was a fresh mapping with its page faults, and at 20 Msps the pump then
    // fell behind the frame ring. Keeping such blocks in the heap makes them reusable.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    corvane::daemon::DaemonCommand command;
    return command.main(argc, argv);
}

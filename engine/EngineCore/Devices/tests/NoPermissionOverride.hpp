#pragma once

#include <exception>
#include <linux/capability.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace corvane::engine::testing {

// Runs `body` on a thread of its own that cannot override file permissions: capabilities belong to
// a thread on Linux, so a mode-000 file refuses to open there even when the tests run as root.
template <typename Body> void withoutPermissionOverride(Body&& body) {
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
            if (::syscall(SYS_capget, &header, data) != 0)
                throw std::runtime_error("capget failed");
            data[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
            if (::syscall(SYS_capset, &header, data) != 0)
                throw std::runtime_error("capset failed");
            body();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace corvane::engine::testing

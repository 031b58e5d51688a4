/*
 * Finds the fake's control object once, through the library path in the environment, and hands out
 * the same reference from then on. It aborts the test process if the library or its control symbol
 * is not there.
 */
#pragma once

// Test side of the fake librtlsdr: the control interface of the very library the loader opened.

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

#include "CRTLSDR/CRTLSDR.hpp"
#include "FakeRTLSDRControl.hpp"

namespace corvane::engine::testing {

inline FakeRTLSDRControl& fakeRTLSDR() {
    static FakeRTLSDRControl* control = [] {
        const char* path = std::getenv("CORVANE_RTLSDR_LIBRARY");
        if (path == nullptr || corvane_rtlsdr_available() != 1) {
            std::fprintf(stderr, "the fake librtlsdr is not loaded (CORVANE_RTLSDR_LIBRARY=%s)\n",
                         path != nullptr ? path : "");
            std::abort();
        }
        // RTLD_NOLOAD gives a handle only if the library is already loaded, so a second copy with
        // separate state cannot appear.
        void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        auto* find =
            library != nullptr
                ? reinterpret_cast<FakeRTLSDRControl* (*)()>(dlsym(library, "corvane_fake_rtlsdr_control"))
                : nullptr;
        if (find == nullptr) {
            std::fprintf(stderr, "%s has no control symbol\n", path);
            std::abort();
        }
        return find();
    }();
    return *control;
}

} // namespace corvane::engine::testing

#pragma once

// LeakSanitizer's defaults for a GL test binary: the caches fontconfig, Mesa and D-Bus keep until
// exit are suppressed (lsan.supp). It defines __lsan_default_options: one file of a binary
// includes it.

// GCC says __SANITIZE_ADDRESS__, clang __has_feature(address_sanitizer).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_ADDRESS_SANITIZER 1
#endif

#if defined(CORVANE_ADDRESS_SANITIZER)
extern "C" const char* __lsan_default_options() {
    return "suppressions=" CORVANE_LSAN_SUPPRESSIONS;
}
#endif

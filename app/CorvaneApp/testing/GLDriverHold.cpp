// Linked into sanitized programs that draw through Mesa. Mesa's driver is unloaded before the leak
// check runs, and what it keeps until exit would then be reported from an unknown module: held
// loaded, its frames keep their library names, which the suppressions name.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_HOLDS_GL_DRIVER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_HOLDS_GL_DRIVER 1
#endif

#if defined(CORVANE_HOLDS_GL_DRIVER)
#include <dlfcn.h>

#include <initializer_list>

namespace {

const bool kDriverHeld = [] {
    for (const char* driver :
         {"swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libGLX_mesa.so.0"}) {
        dlopen(driver, RTLD_LAZY | RTLD_NODELETE);
    }
    return true;
}();

}  // namespace
#endif

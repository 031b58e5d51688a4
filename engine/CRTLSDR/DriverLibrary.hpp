#pragma once

// The run-time load both driver loaders share (libhackrf's loader uses it too). Each loader keeps its
// own DriverLibrary and runs the load under its own pthread_once, so the two load independently.

namespace corvane::engine {

struct DriverLibrary {
    const char* overrideVariable; // "CORVANE_RTLSDR_LIBRARY": a set, non-empty path is the only one tried
    const char* soname;           // "librtlsdr.so.0": beside the executable, then the loader's own search
    const char* linkerName;       // "librtlsdr.so"
    const char* notFound;         // the load error when the dynamic loader gives no text
    void* handle = nullptr;       // set once loaded; never closed
    char loadError[512] = {};     // filled only when the load failed
};

// The one-time load: dlopen with lazy binding and local symbols, in the order
// "<dir of the executable>/../lib/<soname>", "<soname>", "<linkerName>".
void loadDriverLibrary(DriverLibrary& library);

} // namespace corvane::engine

// Environment: neither override variable set.
#include "CHackRF/CHackRF.hpp"
#include "CRTLSDR/CRTLSDR.hpp"
#include "CRTLSDR/tests/MappedLibraries.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

using corvane::engine::testing::mapped;

std::string executablePath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        text.append(chunk.data(), n);
    }
    pclose(pipe);
    return text;
}

} // namespace

TEST(RTLSDRLoader, LoadsTheSystemLibraryOnFirstCallAndNotBefore) {
    unsetenv("CORVANE_RTLSDR_LIBRARY");
    unsetenv("CORVANE_HACKRF_LIBRARY");
    ASSERT_FALSE(mapped("librtlsdr.so"));
    ASSERT_FALSE(mapped("libhackrf.so"));

    EXPECT_EQ(corvane_rtlsdr_available(), 1);
    EXPECT_EQ(corvane_rtlsdr_load_error(), nullptr);
    EXPECT_TRUE(mapped("librtlsdr.so"));
    // The two modules load independently.
    EXPECT_FALSE(mapped("libhackrf.so"));

    // The library answers an unknown index with an empty name; only the missing-library value is null.
    const char* name = rtlsdr_get_device_name(UINT32_MAX);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "");
}

TEST(RTLSDRLoader, ForwardersStayOutOfTheDynamicSymbolTable) {
    // Loaded locally, the library is not in the global scope either: a visible forwarder would be found.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "rtlsdr_open"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "hackrf_open_by_serial"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "corvane_rtlsdr_available"), nullptr);
}

TEST(RTLSDRLoader, TestBinaryLinksNeitherDriverLibrary) {
    std::string exe = executablePath();
    ASSERT_FALSE(exe.empty());
    std::string listing = output("ldd '" + exe + "'");
    ASSERT_NE(listing.find("libc.so"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("librtlsdr"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("libhackrf"), std::string::npos) << listing;
}

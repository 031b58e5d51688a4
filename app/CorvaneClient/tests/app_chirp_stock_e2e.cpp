// CHIRP's own stock configurations as Debian's chirp package ships them; scripts/setup unpacks them
// into the user's cache and the build passes their folder in CORVANE_CHIRP_STOCK.
#include "CHIRPExportCheck.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

TEST(CHIRPStockExportsTest, ReadAsPythonReadsThem) {
    const char* dir = std::getenv("CORVANE_CHIRP_STOCK");
    ASSERT_NE(dir, nullptr) << "CORVANE_CHIRP_STOCK is not set";
    ASSERT_TRUE(fs::is_directory(dir))
        << "no CHIRP stock exports in " << dir << "; scripts/setup fetches them";
    char scratch[] = "/tmp/app-chirp-stock-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    testing::expectExportsReadAsPythonReadsThem(dir, scratch);
    fs::remove_all(scratch);
}

} // namespace
} // namespace corvane::app

// The main of every widget test: one QApplication on the offscreen platform at 96 dpi, the app's look.
#include "OffscreenPlatform.hpp"
#include "ScopedLocale.hpp"
#include "Theme/Theme.hpp"

#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>

#if defined(__SANITIZE_ADDRESS__)
// fontconfig and Mesa keep caches for the life of the process; their suppressions live in a file
// beside this one. Read here too, since test discovery runs without the test's environment.
extern "C" const char* __lsan_default_options() {
    return "suppressions=" CORVANE_LSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv) {
    corvane::app::testing::useOffscreenPlatform();
    QApplication app(argc, argv);
    // Qt took the locale from the environment; numbers are read and written the C way, as the app does.
    const corvane::testing::ScopedLocale numbers(LC_NUMERIC, "C");
    corvane::app::Theme::applyTo(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

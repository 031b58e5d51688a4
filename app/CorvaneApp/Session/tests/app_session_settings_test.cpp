/*
 * Checks that choices made through a session reach a real settings file at once, that a second
 * session reads them back, and that text of the wrong form is read as absent. Both tests work on
 * one temporary configuration directory kept for the whole process, so each calls configHome()
 * before it makes a SettingsPreferences. Values written by one test are still in the file when the
 * other runs.
 */
#include "Session/SettingsPreferences.hpp"
#include "SessionHarness.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::app {
namespace {

// QSettings finds its directory once per process: the temporary one must be set before any use.
corvane::testing::TempDir& configHome() {
    static corvane::testing::TempDir dir("corv-settings");
    // A static initializer runs once, so the variable is set on the first call. It needs the path
    // of dir, which must therefore be declared above it.
    static const bool set = [] {
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        return true;
    }();
    (void)set;
    return dir;
}

// A file that cannot be opened gives an empty string, and the searches for its lines then fail.
std::string settingsFile() {
    std::ifstream in(configHome().path() + "/Corvane/Corvane.conf");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SettingsPreferencesTest, EveryWindowChoiceLandsInTheFileAtOnce) {
    configHome();
    testing::SessionHarness h;
    h.preferences.reset();
    auto settings = std::make_shared<SettingsPreferences>();
    Services services = h.services();
    services.preferences = settings;
    AppSession session(services);
    session.setPlace(WindowPlace::library);
    session.setInspectorShown(false);
    session.setAssistantShown(true);
    session.setBookmarkSort(BookmarkSort::name);
    settings->setInteger("sampleRate", 2'048'000);
    settings->setText("gain.rtl_0.tuner", "auto");
    // Read while the writing object is still alive, so a write put off until its destructor would
    // fail here.
    const std::string file = settingsFile();
    for (const char* line : {"place=library", "inspectorShown=false", "assistantShown=true",
                             "bookmarkSort=name", "sampleRate=2048000", "gain.rtl_0.tuner=auto"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line << " in\n" << file;
    }

    // A second launch reads them back.
    Services again = h.services();
    again.preferences = std::make_shared<SettingsPreferences>();
    AppSession next(again);
    EXPECT_EQ(next.fields().place, WindowPlace::library);
    EXPECT_FALSE(next.fields().inspectorShown);
    EXPECT_TRUE(next.fields().assistantShown);
    EXPECT_EQ(next.fields().bookmarkSort, BookmarkSort::name);
    EXPECT_EQ(again.preferences->integer("sampleRate"), 2'048'000);
}

TEST(SettingsPreferencesTest, HandEditedValuesAreReadStrictly) {
    configHome();
    {
        SettingsPreferences p;
        p.setText("inspectorShown", "yes");
        p.setText("assistantShown", "false");
        p.setText("sampleRate", "2.4e6");
    }
    SettingsPreferences p;
    // Text that is not a boolean gives nullopt, not false, so a caller can tell it from a stored
    // "false". Likewise "2.4e6" is a whole number in value but not in form.
    EXPECT_EQ(p.boolean("inspectorShown"), std::nullopt);
    EXPECT_EQ(p.boolean("assistantShown"), false);
    EXPECT_EQ(p.integer("sampleRate"), std::nullopt);
    EXPECT_EQ(p.text("absent"), std::nullopt);
    EXPECT_EQ(p.boolean("absent"), std::nullopt);
}

} // namespace
} // namespace corvane::app

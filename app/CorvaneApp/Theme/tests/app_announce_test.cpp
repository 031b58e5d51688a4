#include "Theme/AccessibilityTree.hpp"
#include "testing/AccessibilityAudit.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace corvane::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An announced line is heard once: its place hidden and shown again (a page brought back) tells
// nothing; the same words announced again are heard again, and new words too.
TEST(Announce, ALineIsHeardOnceAndNotWhenItsPlaceShowsAgain) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* page = new QWidget(&window);
    column->addWidget(page);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Only the line has a name: its events are the ones heard.
    testing::HeardEvents heard;
    ASSERT_TRUE(heard.listening());

    const auto step = [&](const char* what, const std::function<void()>& run) {
        SCOPED_TRACE(what);
        heard.clear();
        run();
        QApplication::processEvents();
        return heard.words();
    };
    const QString words = QStringLiteral("Playing 446.1625, Yesterday, 12:02:00, part 1 of 2");
    EXPECT_THAT(step("announced", [&] { announce(page, QStringLiteral("page.told"), words); }),
                ElementsAre("show of page.told"));
    auto* told = page->findChild<QWidget*>(QStringLiteral("page.told"));
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(testing::readingOf(told).name, words) << "the words stay to be asked for";
    EXPECT_THAT(step("the page shown again",
                     [&] {
                         page->hide();
                         page->show();
                     }),
                IsEmpty());
    EXPECT_THAT(step("the window shown again",
                     [&] {
                         window.hide();
                         window.show();
                     }),
                IsEmpty());
    EXPECT_THAT(step("the same words again", [&] { announce(page, QStringLiteral("page.told"), words); }),
                ElementsAre("show of page.told"));
    EXPECT_THAT(
        step("new words", [&] { announce(page, QStringLiteral("page.told"), QStringLiteral("Stopped")); }),
        ElementsAre("show of page.told"));
    EXPECT_EQ(testing::readingOf(told).name, QStringLiteral("Stopped"));
}

} // namespace
} // namespace corvane::app

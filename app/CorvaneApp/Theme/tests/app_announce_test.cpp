#include "Theme/AccessibilityTree.hpp"
#include "testing/AccessibilityAudit.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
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
    // Put away once a reader has had time to come to it, not at once: a reader behind its queue
    // drops a show whose hide has come too.
    QApplication::processEvents();
    EXPECT_TRUE(told->isVisible()) << "still shown on the next turn";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !told->isVisible(); }, 10000));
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
    // A reader that comes late to the first show, as Orca does on a loaded machine, still reads the
    // first words there: new words told a moment after get a line of their own.
    QPointer<QWidget> earlier = told;
    EXPECT_EQ(testing::readingOf(earlier).name, words);
    auto* now = page->findChild<QWidget*>(QStringLiteral("page.told"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, earlier.data());
    EXPECT_EQ(testing::readingOf(now).name, QStringLiteral("Stopped"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return earlier.isNull(); }, 10000)) << "the earlier line is put away";
    EXPECT_THAT(step("more words, later", [&] { announce(page, QStringLiteral("page.told"), QStringLiteral("Again")); }),
                ElementsAre("show of page.told"));
}

// A result told from a control is heard on its window, whichever of the window's places shows: a
// control on a hidden page tells it too. No words, or no control, tell nothing.
TEST(Announce, AResultIsToldOnTheWindowFromAnyPlace) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* shown = new QWidget(&window);
    auto* hidden = new QWidget(&window);
    auto* control = new QWidget(hidden);
    column->addWidget(shown);
    column->addWidget(hidden);
    hidden->hide();
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    testing::HeardEvents heard;
    ASSERT_TRUE(heard.listening());

    announceOnWindow(control, QStringLiteral("window.told"), QStringLiteral("Deleted Yesterday, 12:02:00"));
    announceOnWindow(control, QStringLiteral("window.told"), QString());
    announceOnWindow(nullptr, QStringLiteral("window.told"), QStringLiteral("nobody's"));
    QApplication::processEvents();
    EXPECT_THAT(heard.told(QStringLiteral("window.told")), ElementsAre("Deleted Yesterday, 12:02:00"));
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("window.told"), Qt::FindDirectChildrenOnly), nullptr);
}

} // namespace
} // namespace corvane::app

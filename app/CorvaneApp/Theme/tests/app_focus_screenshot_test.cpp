/*
 * Checks the drawing of a list that the keyboard has reached. A Tab key moves the focus from a
 * button to the list, the ring is checked to sit on the list's viewport, and only then is the
 * window grabbed and compared under the name focused_list.
 */
#include "ImageCompare.hpp"
#include "Theme/FocusRing.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace corvane::app {
namespace {

// A list reached by Tab: its rows drawn, the current one marked, the ring round it all.
TEST(FocusScreenshots, AListReachedByTab) {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Channels"), &window);
    auto* list = new QListWidget(&window);
    list->setFrameShape(QFrame::NoFrame);
    list->addItems({QStringLiteral("446.00625 PMR 1"), QStringLiteral("446.01875 PMR 2"),
                    QStringLiteral("462.5625 GMRS 1"), QStringLiteral("145.500 2 m calling")});
    list->setCurrentRow(0);
    column->addWidget(before);
    column->addWidget(list);
    window.resize(260, 160);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The Tab needs a known starting place: the button was made before the list, so the list
    // follows it in Qt's default Tab order.
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    ASSERT_EQ(focusRingShownOn(), list->viewport());
    QApplication::processEvents();
    EXPECT_TRUE(compare.matches(window.grab().toImage(), QStringLiteral("focused_list")));
}

} // namespace
} // namespace corvane::app

#include "Theme/AccessibilityTree.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace corvane::app {
namespace {

// A menu whose first item is disabled: the current item is the first enabled one.
void fill(QMenu& menu) {
    menu.addAction(QStringLiteral("Play day"))->setEnabled(false);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Rename…"));
    menu.addAction(QStringLiteral("Delete"));
}

// Shift+F10 and the Menu key open the menu of whatever focused view declares one (a list's custom
// menu at its current row, a painted view's ShowMenu, a button's own), and the menu opens on its
// first enabled item; a menu button pressed by Space opens on it too, one clicked opens on none.
TEST(FocusedKeys, TheMenuKeysOpenTheFocusedViewsMenuOnItsCurrentItem) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* list = new QListWidget(&window);
    list->addItems({QStringLiteral("PMR 1"), QStringLiteral("PMR 2"), QStringLiteral("PMR 3")});
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(list);
    auto* painted = new QWidget(&window);
    painted->setFixedSize(80, 20);
    painted->setFocusPolicy(Qt::StrongFocus);
    painted->setAccessibleName(QStringLiteral("Part 1"));
    column->addWidget(painted);
    auto* mode = new QPushButton(QStringLiteral("Mode"), &window);
    column->addWidget(mode);

    QMenu menu(&window);
    fill(menu);
    QPoint askedAt;
    QObject::connect(list, &QWidget::customContextMenuRequested, &menu, [&](const QPoint& at) {
        askedAt = at;
        menu.popup(list->viewport()->mapToGlobal(at));
    });
    pressable(painted, [] {});
    accessibleMenu(painted, [&] { menu.popup(painted->mapToGlobal(QPoint(0, painted->height()))); });
    QMenu modes(&window);
    fill(modes);
    mode->setMenu(&modes);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const struct {
        const char* what;
        QWidget* focused;
        Qt::Key key;
        Qt::KeyboardModifiers held;
    } cases[] = {{"Shift+F10 on a list", list, Qt::Key_F10, Qt::ShiftModifier},
                 {"the Menu key on a list", list, Qt::Key_Menu, Qt::NoModifier},
                 {"Shift+F10 on a painted view", painted, Qt::Key_F10, Qt::ShiftModifier}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list->setCurrentRow(1);
        askedAt = {};
        c.focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.focused->hasFocus());
        QTest::keyClick(c.focused, c.key, c.held);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); })) << "the menu opened";
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.activeAction() != nullptr; })) << "with a current item";
        EXPECT_EQ(menu.activeAction()->text(), QStringLiteral("Rename…"));
        if (c.focused == list) {
            EXPECT_EQ(list->indexAt(askedAt).row(), 1) << "asked at the current row";
        }
        menu.close();
        QApplication::processEvents();
    }

    // A menu button's menu runs a loop of its own: what it opened on is read from inside it.
    const struct {
        const char* what;
        std::function<void()> open;
        bool current;
    } buttons[] = {{"Space on the button",
                    [&] {
                        mode->setFocus(Qt::TabFocusReason);
                        QTest::keyClick(mode, Qt::Key_Space);
                    },
                    true},
                   {"a click on the button", [&] { QTest::mouseClick(mode, Qt::LeftButton); }, false}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.what);
        bool opened = false;
        QString current;
        QTimer watch;
        int turns = 0;
        QObject::connect(&watch, &QTimer::timeout, &modes, [&] {
            if (modes.isVisible() && ++turns == 5) {
                opened = true;
                current = modes.activeAction() != nullptr ? modes.activeAction()->text() : QString();
                modes.close();
            }
        });
        watch.start(5);
        QTimer::singleShot(0, &window, b.open);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened; })) << "the menu opened";
        watch.stop();
        EXPECT_EQ(current, b.current ? QStringLiteral("Rename…") : QString());
    }
}

// With a screen reader on the bus Qt delivers each key again once the reader has seen it, and on a
// busy machine Alt+F has opened the File menu before Alt's own press comes back: that press leaves
// the menu open, and the next Alt, once the first is let go, closes it as ever.
TEST(MenuHeldAlt, AnAltPressDeliveredAfterTheMenuItOpenedLeavesItOpen) {
    installAccessibility();
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Record Transmissions"));
    file->addAction(QStringLiteral("Import CHIRP…"));
    auto* field = new QLineEdit(&window);
    window.setCentralWidget(field);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QWindow* handle = window.windowHandle();

    QTest::keyPress(handle, Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); })) << "Alt+F opens File";
    QCoreApplication::postEvent(handle, new QKeyEvent(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier));
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_TRUE(file->isVisible()) << "the late Alt press closed the menu";

    QTest::keyRelease(handle, Qt::Key_F, Qt::AltModifier);
    QTest::qWait(20);
    ASSERT_TRUE(file->isVisible());
    QTest::keyClick(handle, Qt::Key_Alt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !file->isVisible(); })) << "a fresh Alt closes the menu";
}

} // namespace
} // namespace corvane::app

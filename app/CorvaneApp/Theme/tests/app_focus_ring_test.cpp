#include "AccessibilityAudit.hpp"
#include "Theme/DismissButton.hpp"
#include "Theme/FocusRing.hpp"
#include "Theme/SearchBox.hpp"
#include "Theme/Theme.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <string>

namespace corvane::app {
namespace {

// Pixels of the window's grab within two points of the widget's edge that are the accent, or
// near it where the ring is smoothed onto the ground.
int accentOnEdge(QWidget& window, const QWidget* w) {
    const QImage shot = window.grab().toImage();
    const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
    const QColor accent = Theme::accent();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const bool edge = x - r.left() < 2 || r.right() - x < 2 || y - r.top() < 2 || r.bottom() - y < 2;
            const QColor c = shot.pixelColor(x, y);
            if (edge && std::abs(c.red() - accent.red()) <= 24 &&
                std::abs(c.green() - accent.green()) <= 24 && std::abs(c.blue() - accent.blue()) <= 24) {
                ++n;
            }
        }
    }
    return n;
}

struct FocusRingTest : ::testing::Test {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    DismissButton* dismiss = new DismissButton(&window);
    QPushButton* button = new QPushButton(QStringLiteral("Restart"), &window);
    SearchBox* box = new SearchBox(8, &window);
    QLineEdit* search = new QLineEdit(box);
    QListWidget* list = new QListWidget(&window);
    int dismissed = 0;

    FocusRingTest() {
        auto* row = new QHBoxLayout(&window);
        row->addWidget(field);
        row->addWidget(dismiss);
        row->addWidget(button);
        search->setFrame(false);
        search->setPlaceholderText(QStringLiteral("Search"));
        auto* inner = new QHBoxLayout(box);
        inner->setContentsMargins(24, 4, 4, 4);
        inner->addWidget(search);
        row->addWidget(box);
        list->addItems({QStringLiteral("446.00625"), QStringLiteral("145.500")});
        // Frameless, as the app's lists are: its rows cover it whole.
        list->setFrameShape(QFrame::NoFrame);
        list->setFixedHeight(40);
        row->addWidget(list);
        QObject::connect(dismiss, &QAbstractButton::clicked, [this] { ++dismissed; });
        window.resize(640, 60);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// Tab walks field, Dismiss, Restart, the search box's field and a list; each shows the accent round its
// edge (the field in its frame, the frameless one round its box, the list round its rows), and nothing
// else does.
TEST_F(FocusRingTest, TheKeyboardsFocusShowsInTheAccentRoundTheFocusedControl) {
    field->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    // A focus the keyboard did not move shows no ring on a painted control.
    dismiss->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(accentOnEdge(window, dismiss), 0);
    field->setFocus(Qt::OtherFocusReason);
    const struct {
        const char* name;
        QWidget* focused;
        QWidget* ringed;
    } steps[] = {{"Dismiss", dismiss, dismiss},
                 {"Restart", button, button},
                 {"search", search, box},
                 {"list", list, list->viewport()},
                 {"field", field, field}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), step.focused);
        // Most of the edge is drawn: a ring all round, not a mark at one side.
        const QWidget* w = step.ringed;
        EXPECT_GE(accentOnEdge(window, w), w->width() + w->height()) << step.name;
        for (QWidget* other : {static_cast<QWidget*>(field), static_cast<QWidget*>(dismiss),
                               static_cast<QWidget*>(button), static_cast<QWidget*>(box), list->viewport()}) {
            if (other != w) {
                EXPECT_EQ(accentOnEdge(window, other), 0) << other->metaObject()->className();
            }
        }
    }
    // A click ends the keyboard's turn: the ring goes until the keyboard moves the focus again.
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dismiss);
    EXPECT_GT(accentOnEdge(window, dismiss), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(accentOnEdge(window, dismiss), 0);
    EXPECT_EQ(accentOnEdge(window, button), 0);
}

// Pixels inside a scroll area's viewport, clear of the ring's edge, that stand out of its ground and
// are not the accent: its rows' or its text's words.
int wordsInside(const QAbstractScrollArea* area) {
    const QImage shot = area->viewport()->grab().toImage();
    const QColor ground = area->viewport()->palette().color(QPalette::Base);
    const QColor accent = Theme::accent();
    const auto near = [](const QColor& a, const QColor& b, int by) {
        return std::abs(a.red() - b.red()) <= by && std::abs(a.green() - b.green()) <= by &&
               std::abs(a.blue() - b.blue()) <= by;
    };
    int n = 0;
    for (int y = 4; y < shot.height() - 4; ++y) {
        for (int x = 4; x < shot.width() - 4; ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (!near(c, ground, 60) && !near(c, accent, 60)) {
                ++n;
            }
        }
    }
    return n;
}

// A list or a text area reached by Tab draws what it holds inside the ring as it does without it.
TEST(FocusRing, AFocusedListOrTextAreaDrawsItsContentsUnderTheRing) {
    auto* rows = new QListWidget;
    rows->addItems({QStringLiteral("446.00625"), QStringLiteral("145.500")});
    auto* words = new QPlainTextEdit(QStringLiteral("What was heard on 446.1 this morning?"));
    const struct {
        const char* what;
        QAbstractScrollArea* area;
    } cases[] = {{"a list", rows}, {"a text area", words}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("Before"), &window);
        column->addWidget(before);
        c.area->setFrameShape(QFrame::NoFrame);
        c.area->setParent(&window);
        column->addWidget(c.area);
        window.resize(320, 120);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        c.area->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(focusRingShownOn(), nullptr);
        const int unringed = wordsInside(c.area);
        ASSERT_GT(unringed, 40) << "its words are drawn";
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), c.area);
        ASSERT_EQ(focusRingShownOn(), c.area->viewport());
        EXPECT_GE(accentOnEdge(window, c.area->viewport()), c.area->width() + c.area->height());
        EXPECT_GE(wordsInside(c.area), unringed / 2) << "drawn under the ring";
    }
}

// The Dismiss button is a Tab stop by its name, and Space on it dismisses.
TEST_F(FocusRingTest, DismissIsATabStopThatSpacePresses) {
    EXPECT_TRUE(dismiss->focusPolicy() & Qt::TabFocus);
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dismiss);
    EXPECT_EQ(testing::readingOf(dismiss).name, QStringLiteral("Dismiss"));
    QTest::keyClick(dismiss, Qt::Key_Space);
    EXPECT_EQ(dismissed, 1);
}

} // namespace
} // namespace corvane::app

#include "Theme/ElidedLabel.hpp"
#include "Theme/Theme.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

namespace corvane::app {
namespace {

// A title in a row that gives it its width where there is room, as the inspector's name row does:
// words set after the row was laid out are drawn whole while they fit, and cut with an ellipsis
// only once the row's room ends.
TEST(ElidedLabel, WordsAreCutOnlyWhereTheRoomEnds) {
    QWidget row;
    auto* line = new QHBoxLayout(&row);
    auto* title = new ElidedLabel(Theme::Font::name(), Theme::ink(), &row);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    line->addWidget(title);
    line->addWidget(new QLabel(QStringLiteral("3"), &row));
    line->addStretch(1);
    title->setText(QStringLiteral("70 cm"));
    row.resize(400, 40);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));

    const struct {
        const char* words;
        int rowWidth;
        bool whole;
    } cases[] = {{"70 cm amateur band", 400, true},
                 {"FM broadcast", 400, true},
                 {"GMRS", 400, true},
                 {"70 cm amateur band, repeater outputs", 640, true},
                 {"70 cm amateur band, repeater outputs", 120, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        row.resize(c.rowWidth, 40);
        title->setText(QString::fromUtf8(c.words));
        QApplication::processEvents();
        const QString shown = title->shownText();
        if (c.whole) {
            EXPECT_EQ(shown.toStdString(), c.words) << "width " << title->width();
        } else {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_LT(shown.size(), title->text().size());
        }
    }
}

} // namespace
} // namespace corvane::app

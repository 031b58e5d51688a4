/*
 * Compares grabs of the identity block and of the line for a kept recording with stored reference
 * images. The block is built anew for each shot on one session, whose state grows from nothing
 * tuned to two bookmarks on one frequency with a width set by another terminal. The kept line gets
 * its sentence directly and is drawn too narrow for it.
 */
#include "IdentityFixture.hpp"
#include "ImageCompare.hpp"
#include "Radio/Inspector/KeptRecordingLine.hpp"
#include "Theme/Theme.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QTest>

#include <functional>

namespace corvane::app {
namespace {

using testing::OpenSession;

struct InspectorIdentityScreenshots : testing::IdentityFixture {
    const testing::ImageCompare compare = testing::imageCompare(CORVANE_TEST_REFERENCES);

    // On the inspector's ground, as the column shows it.
    static QImage grab(QWidget& w, int width) {
        // By itself the widget need not paint its ground, so the panel colour is set as its window
        // colour and filled in.
        w.setAutoFillBackground(true);
        QPalette p = w.palette();
        p.setColor(QPalette::Window, Theme::panel());
        w.setPalette(p);
        w.resize(width, w.sizeHint().height());
        activate(w);
        QApplication::processEvents();
        // The height is taken again once the widget is shown and laid out, as wrapped text depends
        // on the width. A widget whose height does not depend on its width gives -1 here and falls
        // back to its size hint.
        w.resize(width, w.heightForWidth(width) > 0 ? w.heightForWidth(width) : w.sizeHint().height());
        QApplication::processEvents();
        return w.grab().toImage();
    }
};

TEST_F(InspectorIdentityScreenshots, NothingTunedAndAMergedGroupChangedElsewhere) {
    const struct {
        const char* name;
        std::function<void(InspectorIdentityScreenshots&, OpenSession&)> set;
    } shots[] = {
        {"inspector_identity_untuned", [](InspectorIdentityScreenshots& t, OpenSession& s) { t.live(s); }},
        {"inspector_identity_merged",
         [](InspectorIdentityScreenshots& t, OpenSession& s) {
             t.live(s, channel(), sink());
             t.bookmarks(s, {{"Repeater", tunedHz, "100.0", "", {"club", "70 cm"}},
                             {"Net control", tunedHz, "D023N", "Sundays at ten"}});
             // Comes after the session is live at its first width, so that there is a change to
             // tell: 25,000 Hz reads as 25.0 kHz.
             t.changedByTerminal(s, channel(v1::NFM, 25'000));
         }},
    };
    OpenSession& s = open();
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        shot.set(*this, s);
        IdentityBlock block(s);
        EXPECT_TRUE(compare.matches(grab(block, 312), QString::fromUtf8(shot.name)));
    }
    // What the merged shot shows, in words.
    IdentityBlock block(s);
    ASSERT_NE(block.changeNote(), nullptr);
    EXPECT_EQ(block.changeNote()->text().toStdString(), "Another terminal set the width to 25.0 kHz.");
}

TEST_F(InspectorIdentityScreenshots, TheKeptLineCutInTheMiddle) {
    OpenSession& s = open();
    live(s, channel(), sink());
    KeptRecordingLine line(s);
    ChannelFollow::KeptRecording kept;
    kept.jobID = "job_1";
    kept.hz = 145'500'000;
    kept.mode = v1::NFM;
    kept.words = "Still recording 145.500 MHz Calling channel of the two metre amateur band";
    line.setKept(kept);
    EXPECT_TRUE(compare.matches(grab(line, 280), QStringLiteral("inspector_identity_kept")));
}

} // namespace
} // namespace corvane::app

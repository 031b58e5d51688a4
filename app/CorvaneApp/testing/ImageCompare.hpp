#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

namespace corvane::app::testing {

// Holds a grab against a reference PNG: each channel may be off by tolerance, and at most
// maxDifferingPixels pixels may be off by more. On a mismatch the grab and a diff map go to the
// output folder; CORVANE_UPDATE_REFERENCES=1 writes the grab as the new reference instead.
struct ImageCompare {
    QString referenceDir;
    QString outputDir;
    int tolerance = 12;
    int maxDifferingPixels = 40;

    ::testing::AssertionResult matches(const QImage& actual, const QString& name) const;

    // The pixels whose channels differ by more than the tolerance, marked opaque red over a dimmed
    // copy of the grab; counted into differing. Images of unequal size give a null image.
    static QImage diff(const QImage& actual, const QImage& reference, int tolerance, int& differing);
};

// The folder of this test's references and the build's test-output folder.
ImageCompare imageCompare(const char* referenceDir);

} // namespace corvane::app::testing
